// What any Qt program pays to wake up and show six new texts: one window, six labels, one
// timer, nothing else. The tool's polling (five texts and a lamp per poll, and the serial
// exchange) is measured against it.
#include "bench/bare_window.h"

#include "bench/measure.h"
#include "bench/paint_counter.h"

#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <array>

namespace {

constexpr int kLabels = 6;
constexpr int kLabelLeft = 20;
constexpr int kLabelTop = 20;
constexpr QSize kLabelSize(120, 24);
constexpr QSize kLabelStep(160, 40);
constexpr int kFirstPaintBoundMs = 5000;
constexpr int kSlackMs = 10000;

// Quits loop at the end of the widget's first paint.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* widget, QEventLoop* loop) : m_loop(loop) {
        widget->installEventFilter(this);
    }
    bool painted() const { return m_painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, m_loop, &QEventLoop::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QEventLoop* m_loop;
    bool m_painted = false;
};

} // namespace

bool measureBareWindow(QSize size, int intervalMs, int ticks, BareWindowSamples& out,
                       std::string& error) {
    // Placed by fixed geometry, as the tool's widgets are: no layout to redo on a new text.
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    std::array<QLabel*, kLabels> labels{};
    for (int k = 0; k < kLabels; ++k) {
        labels[k] = new QLabel(QString::number(k), &window);
        labels[k]->setGeometry(kLabelLeft + (k % 2) * kLabelStep.width(),
                               kLabelTop + (k / 2) * kLabelStep.height(), kLabelSize.width(),
                               kLabelSize.height());
    }
    window.resize(size);

    QEventLoop shown;
    FirstPaint firstPaint(&window, &shown);
    window.show();
    window.activateWindow();
    QTimer::singleShot(kFirstPaintBoundMs, &shown, &QEventLoop::quit);
    shown.exec();
    if (!firstPaint.painted()) {
        error = "the bare window never painted";
        return false;
    }

    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
    int tick = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        ++tick;
        for (int k = 0; k < kLabels; ++k)
            labels[k]->setText(QString::number(tick * kLabels + k));
        if (tick == ticks)
            loop.quit();
    });
    bool timedOut = false;
    QTimer::singleShot(ticks * intervalMs + kSlackMs, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    // Counted as the tool's polling is, which also puts the counter's cost on both sides.
    PaintCounter paints;
    const double cpuBefore = measure::processCpuSeconds();
    const auto wallBefore = measure::Clock::now();
    timer.start();
    // Ends at the last tick's new texts, as the tool's polling ends at its last value shown.
    loop.exec();
    const auto wallAfter = measure::Clock::now();
    const double cpuAfter = measure::processCpuSeconds();
    timer.stop();
    if (timedOut) {
        error = "the bare window ticked " + std::to_string(tick) + " of " + std::to_string(ticks) +
                " times";
        return false;
    }
    out.ticks = ticks;
    out.wallSeconds = measure::msBetween(wallBefore, wallAfter) / 1000;
    out.cpuSeconds = cpuAfter - cpuBefore;
    out.paints = paints.counts();
    return true;
}
