// The chart window "雨量曲线": the rain count over time, as a cumulative curve and as an
// intensity, over one time axis. Fed with counts by the wiring (live) or from an
// exchange log (a record); it never talks to the gauge.
#pragma once

#include "core/rain/corrected_level.h"
#include "core/rain/rain_series.h"
#include "ui/path_chooser.h"
#include "ui/rain_file_jobs.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class RainPlot;

class RainChartWindow : public QWidget {
    Q_OBJECT
public:
    // The spans of the range buttons; 0 is all of the data.
    static constexpr std::int64_t kSpans[] = {10 * 60'000, 3'600'000, 24 * 3'600'000, 0};
    // The narrowest the window goes: what a 1280-pixel screen leaves beside frmMain, with
    // room for a window frame. Its buttons and figures wrap to fit.
    static constexpr int kMinimumWidth = 420;

    // initial: the counts gathered before the window was first shown.
    explicit RainChartWindow(PathChooser& chooser, RainSeries initial = {},
                             QWidget* parent = nullptr);

    // One count at its arrival time (ms since the epoch); 65535 is no value.
    void addCount(std::int64_t timeMs, std::uint16_t count);
    // A data block that the chart did not take: no valid reply, so no reading (counted in
    // the figures, never drawn).
    void addNotTaken(std::size_t blocks = 1);
    std::size_t notTaken() const { return m_notTaken; }
    // Shows the rain counts of an exchange log instead; the window becomes that record's.
    void openLog(const QString& path);
    // Shows counts read elsewhere (the monitor's archive) as a record named name, with what
    // the reading found; the window becomes that record's.
    void showRecord(const QString& name, RainSeries series, const RainLogResult& result);
    // As openLog when a record could not be read at all.
    void showUnreadable(const QString& path, const QString& error);
    // Draws the rain corrected by the gauge's calibration curve beside the counted one, in
    // the figures and the exports too. The curve must be sound (curveProblem()).
    void setCorrection(const CorrectionCurve& curve);
    // The corrected curve up to the newest point; nullptr without a correction.
    const CorrectedLevel* corrected();

    const RainSeries& series() const { return m_series; }
    std::int64_t viewFrom() const { return m_from; }
    std::int64_t viewTo() const { return m_to; }
    bool following() const { return m_follow; }
    bool busy() const { return m_loader.running() || m_writer.running(); }
    QWidget* control(const QString& name) const;
    RainPlot* levelPlot() const { return m_level; }
    RainPlot* intensityPlot() const { return m_intensity; }
    QString statusText() const;

    // Draws at once what a redraw scheduled by a change would draw next.
    void redrawNow();

signals:
    // After each redraw, and once a log is read or an export written.
    void redrawn();
    void logRead();
    void exported();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startShowing(const QString& name, RainSeries series);
    void build();
    void applyFonts();
    void scheduleRedraw();
    void scheduleRedrawForPoint();
    void chooseSpan(int button);
    void setFollow(bool follow);
    void pan(int dx);
    void zoom(double steps, double fraction);
    void followNewest();
    void updateSummary();
    void exportImage();
    void exportData();
    [[nodiscard]] bool refuseWhileExporting();
    // The file chosen to export to, with the suffix added when the name has none; empty
    // when the operator cancels.
    QString exportPath(const QString& title, const QString& stem, const QString& suffix,
                       const QString& filter);
    void openRecord();
    void logFinished(const RainLogResult& result);
    void setStatus(const QString& text, bool error = false);
    void clearSpanButtons();

    PathChooser& m_chooser;
    RainSeries m_series;
    std::optional<CorrectionCurve> m_curve;
    std::optional<CorrectedLevel> m_corrected; // of m_series, extended as it grows
    RainLogLoader m_loader;
    RainCsvWriter m_writer;
    QString m_logName;
    std::size_t m_notTaken = 0;

    QWidget* m_chartArea = nullptr; // what "导出图片" saves: the figures and both plots
    QLabel* m_latest = nullptr;
    QLabel* m_viewTotal = nullptr;
    QLabel* m_peak = nullptr;
    QLabel* m_notTakenLabel = nullptr;
    QLabel* m_status = nullptr;
    QCheckBox* m_followBox = nullptr;
    QButtonGroup* m_spans = nullptr;
    RainPlot* m_level = nullptr;
    RainPlot* m_intensity = nullptr;

    std::int64_t m_span = kSpans[0];
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    bool m_follow = true;
    // Coalesces changes into one redraw: at once for the operator's and the loader's,
    // later for live points (scheduleRedrawForPoint).
    QTimer m_redraw;
    QElapsedTimer m_sinceRedraw;
};
