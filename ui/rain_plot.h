// One plot of the chart window: a Qt Charts view over a time axis whose lines come already
// reduced to the pixel columns (core/rain/rain_view.h). A line breaks by starting another
// series; the series are pooled, so a redraw only replaces points. The time axis is a value
// axis in ms with its ticks at round local times (core/rain/time_ticks.h); their labels are
// drawn here, each whole inside the plot's widget, where the widget's size is at paint time.
#pragma once

#include "core/rain/rain_view.h"

#include <QChartView>
#include <QLineSeries>
#include <QValueAxis>

#include <vector>

class RainPlot : public QChartView {
    Q_OBJECT
public:
    RainPlot(const QString& valueTitle, const QColor& colour, bool timeLabels,
             QWidget* parent = nullptr);

    // The margins around the plot area, the same for every plot of the window so that
    // their time axes line up.
    void setMargins(int left, int top, int right, int bottom);
    void setFonts(const QFont& labels, const QFont& titles);

    void show(const std::vector<PlotRun>& runs, std::int64_t fromMs, std::int64_t toMs,
              double minValue, double maxValue);
    // A second line over the first, in its own colour, and a legend naming both: from
    // then on every show() is followed by showSecond() with that line's runs.
    void addSecondLine(const QString& firstName, const QString& secondName, const QColor& colour);
    void showSecond(const std::vector<PlotRun>& runs);
    // Vertical lines across the plot at these times (the clears).
    void mark(const std::vector<std::int64_t>& times);

    // The plot area's width in device pixels: the number of columns worth drawing.
    int columns() const;
    int plotLeft() const { return m_left; }
    int plotWidth() const;

    // What is drawn, for tests: the points of every non-empty line, and the marks.
    std::vector<QList<QPointF>> lines() const;
    std::vector<QList<QPointF>> secondLines() const;
    // The names in the legend, in its order; none without a second line.
    QStringList legendNames() const;
    std::vector<std::int64_t> marks() const { return m_markTimes; }
    QValueAxis* valueAxis() const { return m_value; }
    // The time labels as they are painted now: each one's box in the widget and its text.
    struct TimeLabel {
        QRect box;
        QString text;
        std::int64_t timeMs = 0;
    };
    std::vector<TimeLabel> timeLabels() const;

signals:
    // The operator drags the plot by dx pixels, or turns the wheel by steps (eighths of
    // a notch / 15) at fraction (0..1) across the plot area.
    void dragged(int dx);
    void wheeled(double steps, double fraction);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    QLineSeries* line(std::vector<QLineSeries*>& pool, std::size_t i, const QPen& pen,
                      const QString& name = {});
    // The runs as lines from the pool, one each; how many lines that took.
    std::size_t drawRuns(std::vector<QLineSeries*>& pool, const std::vector<PlotRun>& runs,
                         const QPen& pen, const QString& name);
    void applyPlotArea();

    QChart* m_chart;
    QValueAxis* m_time;
    QValueAxis* m_value;
    QValueAxis m_nice;
    QPen m_pen;
    QPen m_markPen;
    std::vector<QLineSeries*> m_lines;
    std::vector<QLineSeries*> m_markLines;
    std::vector<QLineSeries*> m_secondLines;
    QPen m_secondPen;
    QString m_firstName;
    QString m_secondName;
    std::size_t m_secondInUse = 0;
    std::vector<std::int64_t> m_markTimes;
    bool m_timeLabels;
    QFont m_labelFont;
    QString m_timeFormat;
    std::vector<std::int64_t> m_ticks;
    std::int64_t m_fromMs = 0;
    std::int64_t m_toMs = 1;
    std::size_t m_linesInUse = 0;
    std::size_t m_marksInUse = 0;
    int m_left = 60, m_top = 8, m_right = 16, m_bottom = 8;
    bool m_dragging = false;
    int m_dragX = 0;
};
