// zr4620d-chart-bench: the chart window with a day of 50 ms polling (1,728,000 readings).
// Redraw times when a point arrives, when panning and when zooming, for each range; the
// memory of the series; click to frame on the range buttons, and on frmMain's "单次" with
// the chart open over a day of data; and the polling period of the real tool over a
// pseudo-terminal without the chart, then with it open over a day of data.
// Run it offscreen and under Xvfb (bench/README.md):
//   QT_QPA_PLATFORM=offscreen build/bench/zr4620d-chart-bench
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb build/bench/zr4620d-chart-bench
#include "bench/measure.h"
#include "bench/phases.h"
#include "bench/pty_gauge.h"
#include "bench/tool_instance.h"
#include "ui/rain_chart_window.h"
#include "ui/rain_plot.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

using measure::Clock;
using measure::msBetween;

constexpr std::int64_t kReadings = 1'728'000;
constexpr std::int64_t kPeriodMs = 50;

class NoPaths : public PathChooser {
public:
    QString openPath(QWidget*, const QString&, const QString&) override { return {}; }
    QString savePath(QWidget*, const QString&, const QString&, const QString&) override {
        return {};
    }
};

// A day of rain: showers with a spike now and then, a clear, two outages of a minute and
// a no value, ending at endMs.
void feedDay(RainChartWindow& w, std::int64_t endMs) {
    double count = 100;
    const std::int64_t start = endMs - kReadings * kPeriodMs;
    for (std::int64_t i = 0; i < kReadings; ++i) {
        if ((i > 400'000 && i < 401'200) || (i > 1'200'000 && i < 1'201'200))
            continue;
        const double hour = double(i) / 72'000;
        count +=
            0.002 + 0.05 * std::exp(-std::pow((hour - 9) / 1.5, 2)) + (i % 97'003 == 0 ? 40 : 0);
        if (i == 900'000)
            count = 0;
        const auto c =
            i == 1'500'000 ? std::uint16_t(0xFFFF) : std::uint16_t(std::int64_t(count) % 65535);
        w.addCount(start + i * kPeriodMs, c);
    }
}

// A window not yet exposed paints nothing on repaint(), which would time no frame at all.
bool waitExposed(QWidget& w) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (w.windowHandle() && w.windowHandle()->isExposed())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return w.windowHandle() && w.windowHandle()->isExposed();
}

struct Figures {
    double median;
    double p99;
};

Figures timed(int n, const std::function<void()>& step, QWidget& frame) {
    std::vector<double> ms;
    for (int k = 0; k < n; ++k) {
        const auto t0 = Clock::now();
        step();
        frame.repaint();
        ms.push_back(msBetween(t0, Clock::now()));
    }
    return {measure::median(ms), measure::percentile(ms, 99)};
}

void row(const char* what, Figures f, double target) {
    std::printf("%-44s | %7.3f / %7.3f ms | < %.0f ms | %s\n", what, f.median, f.p99, target,
                f.p99 < target ? "yes" : "NO");
}

void click(QAbstractButton* b) {
    const QPointF at = QRectF(b->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &press);
    QApplication::sendEvent(b, &release);
}

struct Poll {
    double mean = 0;
    double p99 = 0;
    bool ok = false;
};

Poll poll(ToolInstance& tool, PtyGauge& gauge, int ticks) {
    PollingSamples samples;
    std::string error;
    Poll p;
    if (!measurePolling(tool, gauge, int(kPeriodMs), ticks, samples, error)) {
        std::printf("polling failed: %s\n", error.c_str());
        return p;
    }
    std::vector<double> deviation;
    for (double period : samples.periodsMs)
        deviation.push_back(std::abs(period - double(kPeriodMs)));
    p.mean = measure::mean(samples.periodsMs);
    p.p99 = measure::percentile(deviation, 99);
    p.ok = true;
    return p;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int ticks = quick ? 100 : 1200;
    std::printf("zr4620d-chart-bench, %s; Qt %s, QPA %s; %lld readings at %lld ms\n\n",
                measure::machineDescription().c_str(), qVersion(),
                qPrintable(QGuiApplication::platformName()), (long long)kReadings,
                (long long)kPeriodMs);
    std::printf("%-44s | %-23s | %-6s | met?\n", "figure", "median / p99", "target");
    std::printf("%s\n", std::string(90, '-').c_str());

    // The window alone, over a day.
    NoPaths paths;
    const long rssBefore = measure::peakRssKib();
    RainChartWindow window(paths);
    window.show();
    if (!waitExposed(window)) {
        std::printf("the chart window was never exposed\n");
        return 1;
    }
    const std::int64_t end = QDateTime::currentMSecsSinceEpoch();
    const auto fillStart = Clock::now();
    feedDay(window, end);
    const double fillMs = msBetween(fillStart, Clock::now());
    const double seriesMiB = double(window.series().memoryBytes()) / (1 << 20);
    std::int64_t next = end;
    const char* ranges[] = {"cmdRange10Min", "cmdRange1Hour", "cmdRange24Hours", "cmdRangeAll"};
    const char* names[] = {"10 min", "1 h", "24 h", "all"};
    auto* follow = qobject_cast<QAbstractButton*>(window.control(QStringLiteral("chkFollow")));
    const int n = quick ? 30 : 200;
    for (int r = 0; r < 4; ++r) {
        if (!follow->isChecked())
            click(follow);
        click(qobject_cast<QAbstractButton*>(window.control(QString::fromLatin1(ranges[r]))));
        std::string what = std::string("Redraw, new point, ") + names[r];
        row(what.c_str(),
            timed(
                n,
                [&] {
                    next += kPeriodMs;
                    window.addCount(next, std::uint16_t(next / 1000 % 65535));
                    window.redrawNow();
                },
                window),
            16);
        int step = 0;
        what = std::string("Redraw, pan, ") + names[r];
        row(what.c_str(),
            timed(
                n, [&] { emit window.levelPlot()->dragged(++step % 40 < 20 ? 7 : -7); }, window),
            16);
        what = std::string("Redraw, zoom, ") + names[r];
        row(what.c_str(),
            timed(
                n, [&] { emit window.levelPlot()->wheeled(++step % 2 ? 1 : -1, 0.5); }, window),
            16);
    }
    if (!follow->isChecked())
        click(follow);
    auto* tenMinutes =
        qobject_cast<QAbstractButton*>(window.control(QStringLiteral("cmdRange10Min")));
    auto* hour = qobject_cast<QAbstractButton*>(window.control(QStringLiteral("cmdRange1Hour")));
    int k = 0;
    row("Click to frame, range button (10 min / 1 h)",
        timed(
            n, [&] { click(++k % 2 ? hour : tenMinutes); }, window),
        5);
    auto* day = qobject_cast<QAbstractButton*>(window.control(QStringLiteral("cmdRange24Hours")));
    row("Click to frame, range button (1 h / 24 h)",
        timed(
            n, [&] { click(++k % 2 ? hour : day); }, window),
        5);
    const long rssAfter = measure::peakRssKib();
    std::printf("%-44s | %7.1f MiB (peak RSS +%.1f MiB) | < 64 MiB | %s\n",
                "Memory of the series, 1,728,000 readings", seriesMiB,
                double(rssAfter - rssBefore) / 1024, seriesMiB < 64 ? "yes" : "NO");
    std::printf("%-44s | %7.0f ms\n", "Feeding 1,728,000 readings", fillMs);
    window.close();

    // Polling the real tool, without the chart and then with it open over a day of data.
    PtyGauge gauge;
    if (!gauge.valid()) {
        std::printf("no pseudo-terminal: %s\n", gauge.error().c_str());
        return 1;
    }
    ToolInstance tool(QString::fromStdString(gauge.slavePath()));
    ToolInstance::StartUp startUp;
    if (!tool.start(startUp)) {
        std::printf("the tool did not start: %s\n", qPrintable(tool.error()));
        return 1;
    }
    const Poll without = poll(tool, gauge, ticks);
    ClickSamples alone;
    std::string clickError;
    if (!measureClickToFrame(tool, gauge, 10, quick ? 40 : 400, alone, clickError)) {
        std::printf("click to frame failed: %s\n", clickError.c_str());
        return 1;
    }
    LiveRainChart& chart = tool.chart();
    feedDay(chart.window(), QDateTime::currentMSecsSinceEpoch());
    chart.show();
    click(
        qobject_cast<QAbstractButton*>(chart.window().control(QStringLiteral("cmdRange24Hours"))));
    const Poll with = poll(tool, gauge, ticks);
    if (!without.ok || !with.ok)
        return 1;
    const auto pollRow = [](const char* what, const Poll& p) {
        const bool met = std::abs(p.mean - kPeriodMs) < 0.002 * kPeriodMs && p.p99 < 2;
        std::printf("%-44s | mean %.3f ms, p99 |dev| %.3f ms | 0.2 %%, 2 ms | %s\n", what, p.mean,
                    p.p99, met ? "yes" : "NO");
    };
    pollRow("Polling 50 ms, without the chart", without);
    pollRow("Polling 50 ms, chart open over 24 h of data", with);

    // frmMain's own click to frame while every reply also adds a point to the open chart.
    const int clicks = quick ? 40 : 400;
    const auto clickRow = [&](const char* what) {
        ClickSamples samples;
        std::string error;
        if (!measureClickToFrame(tool, gauge, 10, clicks, samples, error)) {
            std::printf("click to frame failed: %s\n", error.c_str());
            return false;
        }
        row(what,
            {measure::median(samples.clickToFrameMs),
             measure::percentile(samples.clickToFrameMs, 99)},
            5);
        return true;
    };
    row("Click to frame, frmMain, without the chart",
        {measure::median(alone.clickToFrameMs), measure::percentile(alone.clickToFrameMs, 99)}, 5);
    if (!clickRow("Click to frame, frmMain, chart at 24 h"))
        return 1;
    click(qobject_cast<QAbstractButton*>(chart.window().control(QStringLiteral("cmdRangeAll"))));
    if (!clickRow("Click to frame, frmMain, chart at all"))
        return 1;
    std::printf("%-44s | %zu\n", "Points in the live chart after polling",
                chart.window().series().size());
    return 0;
}
