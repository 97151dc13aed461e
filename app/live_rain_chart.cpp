#include "app/live_rain_chart.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>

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
    if (!w.isVisible()) {
        // To the right of frmMain where the screen has room, else over its right part.
        const QRect main = m_main.frameGeometry();
        QRect place(QPoint(main.right() + 8, main.top()), w.size());
        if (const QScreen* screen = m_main.screen()) {
            const QRect free = screen->availableGeometry();
            if (place.right() > free.right())
                place.moveRight(free.right());
            if (place.bottom() > free.bottom())
                place.moveBottom(free.bottom());
            place.moveLeft(std::max(place.left(), free.left()));
            place.moveTop(std::max(place.top(), free.top()));
        }
        w.move(place.topLeft());
    }
    w.show();
    w.raise();
    w.activateWindow();
}
