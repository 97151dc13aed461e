// The measured phases. The GUI thread only ever runs its event loop while the tool is
// measured: every next step is a queued call or a timer, never a sleep.
#include "bench/phases.h"

#include "bench/measure.h"
#include "bench/paint_counter.h"
#include "bench/pty_gauge.h"
#include "bench/tool_instance.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <modbus.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace {

using measure::Clock;
using measure::msBetween;

constexpr int kProbeIntervalMs = 10;
constexpr int kModbusSlave = 1;
// Generous: a reply that is merely slow must not count as lost.
constexpr int kModbusResponseTimeoutS = 2;
// Slack on top of a phase's own length before it counts as stuck.
constexpr int kPhaseSlackMs = 10000;
// Consecutive empty readings of the slave's input queue before the line counts as drained;
// more than one, since bytes still in the kernel's flip buffer are not counted in it.
constexpr int kDrainedReadings = 3;

// Runs loop until it quits; false when boundMs passed first. A message box of the tool
// ends it too (the caller reports the box).
bool runUntilQuit(QEventLoop& loop, int boundMs, ToolInstance* tool = nullptr) {
    if (tool)
        tool->setMessageListener([&loop] { loop.quit(); });
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    bound.start(boundMs);
    loop.exec();
    if (tool)
        tool->setMessageListener({});
    return !timedOut;
}

// Lets the tool work for ms with the event loop running.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Matches the values the tool showed (or libmodbus returned) to the replies the gauge
// wrote, which proves that each sample timed its own reply.
bool matchReplies(const PtyGauge& gauge, const std::vector<int>& values, std::string& error) {
    const auto& replies = gauge.replies();
    if (replies.size() != values.size()) {
        error = "the gauge wrote " + std::to_string(replies.size()) + " replies for " +
                std::to_string(values.size()) + " queries";
        return false;
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (replies[k].value != values[k]) {
            error = "query " + std::to_string(k) + " got " + std::to_string(values[k]) +
                    ", the gauge sent " + std::to_string(replies[k].value);
            return false;
        }
    }
    return true;
}

bool noMessages(const ToolInstance& tool, std::string& error) {
    if (tool.messages().isEmpty())
        return true;
    error = "the tool showed a message box: " + tool.messages().join(" / ").toStdString();
    return false;
}

// Process CPU less the gauge thread's, so that only the program under test is counted.
double toolCpu(double processSeconds, double gaugeSeconds, bool& exact) {
    exact = gaugeSeconds >= 0;
    return exact ? processSeconds - gaugeSeconds : processSeconds;
}

// A 10 ms timer in the window: how late it fires shows whether the window still responds.
class ProbeTimer {
public:
    explicit ProbeTimer(QObject* window) : m_timer(new QTimer(window)) {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(kProbeIntervalMs);
        QObject::connect(m_timer, &QTimer::timeout, [this] { m_ticks.push_back(Clock::now()); });
        m_ticks.reserve(1 << 16);
    }
    ~ProbeTimer() { delete m_timer; }
    ProbeTimer(const ProbeTimer&) = delete;
    ProbeTimer& operator=(const ProbeTimer&) = delete;

    void start() {
        m_ticks.clear();
        m_timer->start();
    }
    void stop() { m_timer->stop(); }

    // Time past the interval since the tick before. A precise timer catches up on its
    // schedule after a late tick, so the short period that follows counts as 0.
    std::vector<double> latenessMs() const {
        std::vector<double> late;
        for (std::size_t k = 1; k < m_ticks.size(); ++k)
            late.push_back(std::max(0.0, msBetween(m_ticks[k - 1], m_ticks[k]) - kProbeIntervalMs));
        return late;
    }

private:
    QTimer* m_timer;
    std::vector<Clock::time_point> m_ticks;
};

// Calls done once the next paint of widget has finished: queued from inside the paint,
// the call runs after the whole repaint, the flush to the screen included.
class PaintEndWatch : public QObject {
public:
    PaintEndWatch(QWidget* widget, std::function<void()> done)
        : m_widget(widget), m_done(std::move(done)) {
        widget->installEventFilter(this);
    }
    ~PaintEndWatch() override { m_widget->removeEventFilter(this); }
    PaintEndWatch(const PaintEndWatch&) = delete;
    PaintEndWatch& operator=(const PaintEndWatch&) = delete;
    void arm() { m_armed = true; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (m_armed && event->type() == QEvent::Paint) {
            m_armed = false;
            QMetaObject::invokeMethod(this, m_done, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_widget;
    std::function<void()> m_done;
    bool m_armed = false;
};

void click(QWidget* button) {
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QApplication::sendEvent(button, &release);
}

} // namespace

bool measureClickToFrame(ToolInstance& tool, PtyGauge& gauge, int warmup, int count,
                         ClickSamples& out, std::string& error) {
    const int total = warmup + count;
    std::vector<Clock::time_point> clicked(total), painted(total);
    std::vector<int> values(total);
    int done = 0;
    QWidget* button = tool.window().control(QStringLiteral("comDoOnce"));
    QLineEdit* valueBox = tool.lineEdit(QStringLiteral("txtValue(0)"));
    if (!qobject_cast<QPushButton*>(button)) {
        error = "the window has no button comDoOnce";
        return false;
    }

    QEventLoop loop;
    auto next = [&] {
        clicked[done] = Clock::now();
        click(button);
    };
    PaintEndWatch watch(valueBox, [&] {
        painted[done] = Clock::now();
        if (++done == total)
            loop.quit();
        else
            next();
    });
    QObject::connect(valueBox, &QLineEdit::textChanged, &loop, [&](const QString& text) {
        if (done < total) {
            values[done] = text.toInt();
            watch.arm();
        }
    });

    gauge.startAnswering();
    QMetaObject::invokeMethod(&loop, next, Qt::QueuedConnection);
    const bool finished = runUntilQuit(loop, total * 50 + kPhaseSlackMs, &tool);
    gauge.stop();
    if (!noMessages(tool, error))
        return false;
    if (!finished) {
        error = "click to frame: only " + std::to_string(done) + " of " + std::to_string(total) +
                " values were painted";
        return false;
    }
    if (!matchReplies(gauge, values, error))
        return false;
    for (int k = warmup; k < total; ++k)
        out.clickToFrameMs.push_back(msBetween(clicked[k], painted[k]));
    return true;
}

bool measureRoundTrips(ToolInstance& tool, PtyGauge& gauge, int warmup, int count,
                       RoundTripSamples& out, std::string& error) {
    const int total = warmup + count;
    std::vector<Clock::time_point> sent(total), shown(total);
    std::vector<int> values(total);
    int done = 0;
    FrmMain& window = tool.window();
    QLineEdit* valueBox = tool.lineEdit(QStringLiteral("txtValue(0)"));

    QEventLoop loop;
    auto query = [&] {
        sent[done] = Clock::now();
        emit window.comDoOnceClicked();
    };
    // Every reply carries a value other than the one before, so each one changes the text.
    QObject::connect(valueBox, &QLineEdit::textChanged, &loop, [&](const QString& text) {
        if (done >= total)
            return;
        shown[done] = Clock::now();
        values[done] = text.toInt();
        if (++done == total)
            loop.quit();
        else
            QMetaObject::invokeMethod(&loop, query, Qt::QueuedConnection);
    });

    gauge.startAnswering();
    QMetaObject::invokeMethod(&loop, query, Qt::QueuedConnection);
    const bool finished = runUntilQuit(loop, total * 50 + kPhaseSlackMs, &tool);
    gauge.stop();
    if (!noMessages(tool, error))
        return false;
    if (!finished) {
        error = "round trips: only " + std::to_string(done) + " of " + std::to_string(total) +
                " values were shown";
        return false;
    }
    if (!matchReplies(gauge, values, error))
        return false;

    const auto& replies = gauge.replies();
    for (int k = warmup; k < total; ++k) {
        out.roundTripMs.push_back(msBetween(sent[k], shown[k]));
        out.queryToWireMs.push_back(msBetween(sent[k], replies[k].requestRead));
        out.replyToValueMs.push_back(msBetween(replies[k].written, shown[k]));
    }
    return true;
}

bool measureLibmodbusRoundTrips(PtyGauge& gauge, int warmup, int count, RoundTripSamples& out,
                                std::string& error) {
    std::unique_ptr<modbus_t, void (*)(modbus_t*)> context(
        modbus_new_rtu(gauge.slavePath().c_str(), 19200, 'N', 8, 1), &modbus_free);
    if (!context) {
        error = std::string("modbus_new_rtu: ") + modbus_strerror(errno);
        return false;
    }
    if (modbus_set_slave(context.get(), kModbusSlave) != 0 || modbus_connect(context.get()) != 0) {
        error = "libmodbus cannot open " + gauge.slavePath() + ": " + modbus_strerror(errno);
        return false;
    }
    modbus_set_response_timeout(context.get(), kModbusResponseTimeoutS, 0);

    const int total = warmup + count;
    std::vector<Clock::time_point> sent(total), returned(total);
    std::vector<int> values(total);
    gauge.startAnswering();
    bool failed = false;
    for (int k = 0; k < total && !failed; ++k) {
        std::uint16_t reg = 0;
        sent[k] = Clock::now();
        const int read = modbus_read_registers(context.get(), 0, 1, &reg);
        returned[k] = Clock::now();
        values[k] = reg;
        if (read != 1) {
            error =
                "modbus_read_registers, query " + std::to_string(k) + ": " + modbus_strerror(errno);
            failed = true;
        }
    }
    gauge.stop();
    modbus_close(context.get());
    if (failed || !matchReplies(gauge, values, error))
        return false;

    const auto& replies = gauge.replies();
    for (int k = warmup; k < total; ++k) {
        out.roundTripMs.push_back(msBetween(sent[k], returned[k]));
        out.queryToWireMs.push_back(msBetween(sent[k], replies[k].requestRead));
        out.replyToValueMs.push_back(msBetween(replies[k].written, returned[k]));
    }
    return true;
}

bool measurePolling(ToolInstance& tool, PtyGauge& gauge, int intervalMs, int ticks,
                    PollingSamples& out, std::string& error) {
    FrmMain& window = tool.window();
    QLineEdit* valueBox = tool.lineEdit(QStringLiteral("txtValue(0)"));
    tool.lineEdit(QStringLiteral("txtTimerSet"))->setText(QString::number(intervalMs));

    std::vector<Clock::time_point> tickTimes;
    tickTimes.reserve(ticks);
    int shownCount = 0;
    QEventLoop loop;
    // After the window's own connection: the tick's query has gone out when this runs.
    QObject::connect(&window, &FrmMain::timer2Ticked, &loop, [&] {
        tickTimes.push_back(Clock::now());
        if (int(tickTimes.size()) == ticks) {
            emit window.cmdStopOnceClicked();
            // A reply that a later poll overtook (a loaded machine) is dropped by that
            // poll, as the tool does by design: wait a little for the last one, no more.
            QTimer::singleShot(500, &loop, &QEventLoop::quit);
        }
    });
    QObject::connect(valueBox, &QLineEdit::textChanged, &loop, [&] {
        if (++shownCount >= ticks && int(tickTimes.size()) >= ticks)
            loop.quit();
    });

    gauge.startAnswering();
    // Counting costs a little CPU itself, which the figures then include.
    PaintCounter paints;
    const double cpuBefore = measure::processCpuSeconds();
    const auto wallBefore = Clock::now();
    QMetaObject::invokeMethod(
        &loop, [&] { emit window.cmdOneMClicked(); }, Qt::QueuedConnection);
    const bool finished = runUntilQuit(loop, ticks * intervalMs + kPhaseSlackMs, &tool) ||
                          int(tickTimes.size()) >= ticks;
    const auto wallAfter = Clock::now();
    const double cpuAfter = measure::processCpuSeconds();
    const double gaugeCpu = gauge.stop();
    // Again after a failure, and harmless after the stop at the last tick.
    emit window.cmdStopOnceClicked();
    if (!noMessages(tool, error))
        return false;
    if (!finished) {
        error = "polling at " + std::to_string(intervalMs) +
                " ms: " + std::to_string(tickTimes.size()) + " of " + std::to_string(ticks) +
                " ticks, " + std::to_string(shownCount) + " values shown";
        return false;
    }

    for (std::size_t k = 1; k < tickTimes.size(); ++k)
        out.periodsMs.push_back(msBetween(tickTimes[k - 1], tickTimes[k]));
    out.polls = ticks;
    out.wallSeconds = msBetween(wallBefore, wallAfter) / 1000;
    out.toolCpuSeconds = toolCpu(cpuAfter - cpuBefore, gaugeCpu, out.toolCpuExact);
    out.paints = paints.counts();
    return true;
}

bool measureFlood(ToolInstance& tool, PtyGauge& gauge, int idleMs, int floodMs, FloodSamples& out,
                  std::string& error) {
    FrmMain& window = tool.window();
    QLineEdit* valueBox = tool.lineEdit(QStringLiteral("txtValue(0)"));
    emit window.command1Clicked();

    ProbeTimer probe(&window);
    probe.start();
    runFor(idleMs);
    probe.stop();
    out.idleProbeLatenessMs = probe.latenessMs();

    int displays = 0;
    QEventLoop loop;
    QObject::connect(valueBox, &QLineEdit::textChanged, &loop, [&] { ++displays; });

    // The writer stops after floodMs; the phase ends once the tool has taken every byte, so
    // that all frames written count as handled within the time measured.
    QTimer drainCheck;
    drainCheck.setTimerType(Qt::PreciseTimer);
    drainCheck.setInterval(1);
    int emptyReadings = 0;
    bool drainFailed = false;
    Clock::time_point drainedAt;
    double gaugeCpu = -1;
    QObject::connect(&drainCheck, &QTimer::timeout, &loop, [&] {
        const int unread = gauge.unreadBySlave();
        if (unread < 0) {
            drainFailed = true;
            drainedAt = Clock::now();
            loop.quit();
        } else if (unread > 0) {
            emptyReadings = 0;
        } else if (emptyReadings++ == 0) {
            drainedAt = Clock::now();
        } else if (emptyReadings >= kDrainedReadings) {
            loop.quit();
        }
    });
    QTimer::singleShot(floodMs / 2, Qt::PreciseTimer, &loop,
                       [&] { out.residentHalfwayKib = measure::residentKib(); });
    QTimer::singleShot(floodMs, Qt::PreciseTimer, &loop, [&] {
        out.residentEndKib = measure::residentKib();
        gaugeCpu = gauge.stop();
        drainCheck.start();
    });

    out.rssBeforeKib = measure::peakRssKib();
    const double cpuBefore = measure::processCpuSeconds();
    const auto wallBefore = Clock::now();
    probe.start();
    gauge.startFlooding();
    const bool finished = runUntilQuit(loop, floodMs + kPhaseSlackMs, &tool);
    probe.stop();
    drainCheck.stop();
    // Only joins when the phase ended before the writer's own stop.
    gaugeCpu = gauge.stop();
    const double cpuAfter = measure::processCpuSeconds();
    const auto wallAfter = Clock::now();
    const long rssAfter = measure::peakRssKib();

    if (!noMessages(tool, error))
        return false;
    if (!finished || drainFailed) {
        error = drainFailed ? "flood: cannot read the slave's input queue"
                            : "flood: the tool did not take every byte within the bound";
        return false;
    }
    out.seconds = msBetween(wallBefore, drainedAt) / 1000;
    out.framesPerSecond = double(gauge.bytesWritten()) / 11.0 / out.seconds;
    out.displaysPerSecond = double(displays) / out.seconds;
    out.cpuWallSeconds = msBetween(wallBefore, wallAfter) / 1000;
    out.toolCpuSeconds = toolCpu(cpuAfter - cpuBefore, gaugeCpu, out.toolCpuExact);
    out.probeLatenessMs = probe.latenessMs();
    out.peakRssGrowthKib = rssAfter - out.rssBeforeKib;
    return true;
}
