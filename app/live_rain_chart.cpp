#include "app/live_rain_chart.h"

#include "core/rain/rain_reading.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

LiveRainChart::LiveRainChart(GaugeSession& session, QWidget& mainWindow, Clock clock)
    : m_session(session), m_main(mainWindow),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      m_shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), &mainWindow) {
    session.onReading([this](const Reading& r) { take(r); });
    QObject::connect(&m_shortcut, &QShortcut::activated, [this] { show(); });
}

void LiveRainChart::take(const Reading& reading) {
    if (reading.kind != ReplyKind::Data)
        return;
    // The request the window read the block for: the one last sent.
    const RainReading r = rainReading(m_session.current(), reading.block);
    if (r.kind == RainReading::Kind::NotTaken) {
        notTaken();
        return;
    }
    if (r.kind != RainReading::Kind::Count)
        return;
    if (m_window)
        m_window->addCount(m_clock(), r.count);
    else
        m_early.add(m_clock(), r.count);
}

void LiveRainChart::notTaken() {
    if (m_window)
        m_window->addNotTaken();
    else
        ++m_earlyNotTaken;
}

RainChartWindow& LiveRainChart::window() {
    if (!m_window) {
        m_window = std::make_unique<RainChartWindow>(m_chooser, std::move(m_early));
        m_window->addNotTaken(m_earlyNotTaken);
        // Closing frmMain ends the program even while the chart is open.
        m_window->setAttribute(Qt::WA_QuitOnClose, false);
    }
    return *m_window;
}

void LiveRainChart::show() {
    RainChartWindow& w = window();
    if (!w.isVisible())
        placeBesideMain(w);
    w.show();
    w.raise();
    w.activateWindow();
}

void LiveRainChart::placeBesideMain(QWidget& chart) {
    const QScreen* screen = m_main.screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    // Its widest button or figure keeps the window from narrowing below its size hint.
    const int minimumWidth = std::max(chart.minimumWidth(), chart.minimumSizeHint().width());
    const WindowPlaces places =
        placeBeside(m_main.frameGeometry(), chart.frameGeometry().size(), minimumWidth, free);
    if (places.main != m_main.frameGeometry().topLeft())
        m_main.move(places.main);
    chart.resize(places.chart.width() - (chart.frameGeometry().width() - chart.width()),
                 places.chart.height() - (chart.frameGeometry().height() - chart.height()));
    chart.move(places.chart.topLeft());
}

WindowPlaces placeBeside(const QRect& main, const QSize& chart, int minimumWidth,
                         const QRect& free) {
    constexpr int kSpacing = 8;
    const int rightX = main.x() + main.width() + kSpacing;
    WindowPlaces out{main.topLeft(), QRect(QPoint(rightX, main.top()), chart)};
    if (free.isEmpty())
        return out;
    out.chart.setHeight(std::min(chart.height(), free.height()));
    const int top = std::clamp(main.top(), free.top(),
                               std::max(free.top(), free.bottom() - out.chart.height()));
    const int width = chart.width();
    const int leftX = main.x() - kSpacing - width;
    const int freeEnd = free.x() + free.width();
    const int rightRoom = freeEnd - rightX;
    const int leftRoom = main.x() - kSpacing - free.x();
    // What the screen has beside frmMain once frmMain stands at its left edge.
    const int besideRoom = free.width() - main.width() - kSpacing;
    if (width <= rightRoom) {
        out.chart.moveTopLeft({rightX, top});
    } else if (width <= leftRoom) {
        out.chart.moveTopLeft({leftX, top});
    } else if (width <= besideRoom) {
        // A centred frmMain leaves no room on either side: both move, side by side, so that
        // neither covers the other. frmMain keeps its size and every pixel of it.
        const int left = free.x() + (besideRoom - width) / 2;
        out.main = {left, main.top()};
        out.chart.moveTopLeft({left + main.width() + kSpacing, top});
    } else if (std::max(rightRoom, leftRoom) >= minimumWidth) {
        // Narrower, on the wider side, and frmMain stays where it is.
        const bool right = rightRoom >= leftRoom;
        out.chart.setWidth(right ? rightRoom : leftRoom);
        out.chart.moveTopLeft({right ? rightX : free.x(), top});
    } else if (besideRoom >= minimumWidth) {
        // A 1280-pixel screen with frmMain centred: frmMain goes to the left edge and the
        // chart takes the rest, so that all of frmMain, its right edge too, stays in view.
        out.main = {free.x(), main.top()};
        out.chart.setWidth(besideRoom);
        out.chart.moveTopLeft({free.x() + main.width() + kSpacing, top});
    } else {
        // A screen too small for both: frmMain at the left edge and the chart, at its
        // narrowest, at the right one, so that it covers the least of frmMain.
        out.main = {free.x(), main.top()};
        out.chart.setWidth(std::min(minimumWidth, width));
        out.chart.moveTopLeft({freeEnd - out.chart.width(), top});
    }
    return out;
}
