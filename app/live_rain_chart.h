// The chart window of the running tool: fed with the rain count of every reading the
// session decodes, opened beside frmMain by --chart or Ctrl+G. Counts are gathered from
// start-up on, so that the window shows them all when it is first opened; the window
// itself is built then, which keeps start-up as it was.
//
// A reading is the rain count when its block is a valid reply to the data query sent, or
// a valid upload, and its first register is register 0 (core/rain/rain_reading.h):
// txtValue(0) shows the first register of every data block as it comes, garbled or not,
// and of a query that starts elsewhere. Blocks that are no valid reply are counted.
#pragma once

#include "core/rain/rain_series.h"
#include "core/session/gauge_session.h"
#include "ui/path_chooser.h"
#include "ui/rain_chart_window.h"

#include <QShortcut>

#include <functional>
#include <memory>

// Where the chart goes beside frmMain (frame rectangles, screen's free area): to its right,
// else to its left, else both side by side; where the chart's width does not fit, narrower
// (down to minimumWidth) on the wider side, else narrower beside frmMain moved to the left
// edge. Only a screen without room for frmMain and the narrowest chart side by side gets
// the chart over frmMain's right part. frmMain only moves, never changes; the chart is no
// taller than the free area.
struct WindowPlaces {
    QPoint main;
    QRect chart;
};
[[nodiscard]] WindowPlaces placeBeside(const QRect& main, const QSize& chart, int minimumWidth,
                                       const QRect& free);

class LiveRainChart {
public:
    using Clock = std::function<std::int64_t()>;

    // The session and the main window outlive this. clock: ms since the epoch.
    LiveRainChart(GaugeSession& session, QWidget& mainWindow, Clock clock = {});

    // Opens the window beside the main window, or raises it.
    void show();
    // The window, built on first use.
    RainChartWindow& window();
    bool built() const { return m_window != nullptr; }

private:
    void take(const Reading& reading);
    void notTaken();
    // Beside frmMain without covering it, where the screen allows.
    void placeBesideMain(QWidget& chart);

    GaugeSession& m_session;
    QWidget& m_main;
    Clock m_clock;
    DialogPathChooser m_chooser;
    RainSeries m_early;
    std::size_t m_earlyNotTaken = 0;
    std::unique_ptr<RainChartWindow> m_window;
    QShortcut m_shortcut;
};
