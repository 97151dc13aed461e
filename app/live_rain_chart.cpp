#include "app/live_rain_chart.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

LiveRainChart::LiveRainChart(GaugeSession& session, QWidget& mainWindow, Clock clock)
    : m_main(mainWindow),
      m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentMSecsSinceEpoch(); })),
      m_shortcut(QKeySequence(Qt::CTRL | Qt::Key_G), &mainWindow) {
    session.onReading([this](const Reading& r) { take(r); });
    QObject::connect(&m_shortcut, &QShortcut::activated, [this] { show(); });
}

void LiveRainChart::take(const Reading& reading) {
    if (reading.kind != ReplyKind::Data)
        return;
    const std::optional<std::uint16_t> count = reading.rainCount();
    if (!count)
        return;
    if (m_window)
        m_window->addCount(m_clock(), *count);
    else
        m_early.add(m_clock(), *count);
}

RainChartWindow& LiveRainChart::window() {
    if (!m_window) {
        m_window = std::make_unique<RainChartWindow>(m_chooser, std::move(m_early));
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
    // The buttons' row keeps the window from narrowing below its minimum size hint.
    const int minimumWidth = std::max(chart.minimumWidth(), chart.minimumSizeHint().width());
    const WindowPlaces places =
        placeBeside(m_main.frameGeometry(), chart.frameGeometry().size(), minimumWidth, free);
    if (places.main != m_main.frameGeometry().topLeft())
        m_main.move(places.main);
    chart.resize(places.chart.width() - (chart.frameGeometry().width() - chart.width()),
                 chart.height());
    chart.move(places.chart.topLeft());
}

WindowPlaces placeBeside(const QRect& main, const QSize& chart, int minimumWidth,
                         const QRect& free) {
    constexpr int kSpacing = 8;
    const int rightX = main.x() + main.width() + kSpacing;
    WindowPlaces out{main.topLeft(), QRect(QPoint(rightX, main.top()), chart)};
    if (free.isEmpty())
        return out;
    const int top =
        std::clamp(main.top(), free.top(), std::max(free.top(), free.bottom() - chart.height()));
    const int width = chart.width();
    const int leftX = main.x() - kSpacing - width;
    const int freeEnd = free.x() + free.width();
    if (rightX + width <= freeEnd) {
        out.chart.moveTopLeft({rightX, top});
    } else if (leftX >= free.x()) {
        out.chart.moveTopLeft({leftX, top});
    } else if (main.width() + kSpacing + width <= free.width()) {
        // A centred frmMain leaves no room on either side: both move, side by side, so that
        // neither covers the other. frmMain keeps its size and every pixel of it.
        const int left = free.x() + (free.width() - main.width() - kSpacing - width) / 2;
        out.main = {left, main.top()};
        out.chart.moveTopLeft({left + main.width() + kSpacing, top});
    } else {
        // A small screen: the chart takes the wider side, as narrow as that side is.
        const int rightRoom = freeEnd - rightX;
        const int leftRoom = main.x() - kSpacing - free.x();
        const int room = std::max(rightRoom, leftRoom);
        if (room >= minimumWidth) {
            out.chart.setWidth(std::min(room, width));
            out.chart.moveTopLeft(
                {rightRoom >= leftRoom ? freeEnd - out.chart.width() : free.x(), top});
        } else {
            // Not even the narrowest chart fits beside it: frmMain goes to the left edge and
            // the chart, at its narrowest, to the right one, so that it covers the least.
            out.main = {free.x(), main.top()};
            out.chart.setWidth(std::min(minimumWidth, width));
            out.chart.moveTopLeft({freeEnd - out.chart.width(), top});
        }
    }
    return out;
}
