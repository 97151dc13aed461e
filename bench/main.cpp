// zr4620d-bench: runs the whole tool in-process against a gauge on a pseudo-terminal, with a
// libmodbus client as the round-trip reference, and prints one table of figures.
#include "bench/bare_window.h"
#include "bench/measure.h"
#include "bench/phases.h"
#include "bench/pty_gauge.h"
#include "bench/report_table.h"
#include "bench/tool_instance.h"
#include "bench/x11_run.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <modbus.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <tuple>
#include <utility>

namespace {

struct Sizes {
    int queries;
    int warmupQueries;
    int clicks;
    int warmupClicks;
    int ticksAt50;
    int ticksAt1000;
    int idleProbeMs;
    int floodMs;
};
constexpr Sizes kFull{2000, 50, 500, 20, 300, 12, 2000, 10000};
constexpr Sizes kQuick{200, 20, 50, 5, 30, 3, 300, 1000};

// 19,200 baud with 8N1 carries 1,920 bytes a second.
constexpr double kLineFramesPerSecond = 1920.0 / 11.0;

constexpr double kMeanPeriodTolerance = 0.002;
constexpr double kPeriodP99LimitMs = 2;
constexpr double kReplyToDisplayP99LimitMs = 1;
// The CPU a poll costs is shown without a target of its own: its milliseconds are the
// machine's as much as the window's. What a change can make dearer is judged by the guard:
// a poll (a request, its reply, five texts and a lamp) against six labels changed by a timer,
// on X11. A guard, not a goal: the window's drawing is not tuned towards it, but a change
// that takes the window past it has made polling dearer than the window is worth.
constexpr double kBareWindowRatioGuard = 1.8;
constexpr int kLogTurns = 3;
constexpr int kBareWindowTurns = 3;
constexpr double kFloodFactorTarget = 100;
constexpr double kProbeP99LimitMs = 5;
// The flood's second half: a buffer the flood fills without bound grows on there.
constexpr long kRssGrowthLimitKib = 1024;

std::string ms(double value) {
    return fixed(value, 3) + " ms";
}
std::string medianP99(const std::vector<double>& values) {
    return fixed(measure::median(values), 3) + " / " + fixed(measure::percentile(values, 99), 3) +
           " ms";
}
std::string ratioOf(double ours, double reference) {
    return reference > 0 ? fixed(ours / reference, 2) : std::string("-");
}
std::string mib(long kib) {
    return fixed(double(kib) / 1024.0, 2) + " MiB";
}
std::string percent(double share) {
    return fixed(share * 100, share < 0.1 ? 3 : 1) + " %";
}

// A figure without a target.
ReportRow plain(std::string figure, std::string ours, std::string reference = "-",
                std::string ratio = "-") {
    ReportRow row;
    row.figure = std::move(figure);
    row.ours = std::move(ours);
    row.reference = std::move(reference);
    row.ratio = std::move(ratio);
    return row;
}

void roundTripRows(std::vector<ReportRow>& rows, int queries, const RoundTripSamples& ours,
                   const RoundTripSamples& reference) {
    const double oursMedian = measure::median(ours.roundTripMs);
    const double oursP99 = measure::percentile(ours.roundTripMs, 99);
    const double refMedian = measure::median(reference.roundTripMs);
    const double refP99 = measure::percentile(reference.roundTripMs, 99);
    rows.push_back({"Round trip, " + std::to_string(queries) + " queries",
                    medianP99(ours.roundTripMs), medianP99(reference.roundTripMs) + " (libmodbus)",
                    ratioOf(oursMedian, refMedian) + " / " + ratioOf(oursP99, refP99),
                    "<= libmodbus (both)", oursMedian <= refMedian && oursP99 <= refP99});

    rows.push_back(plain(
        "Query to frame read by the gauge", medianP99(ours.queryToWireMs),
        medianP99(reference.queryToWireMs) + " (libmodbus)",
        ratioOf(measure::median(ours.queryToWireMs), measure::median(reference.queryToWireMs)) +
            " / " +
            ratioOf(measure::percentile(ours.queryToWireMs, 99),
                    measure::percentile(reference.queryToWireMs, 99))));

    const double shownP99 = measure::percentile(ours.replyToValueMs, 99);
    rows.push_back(
        {"Reply to display", medianP99(ours.replyToValueMs),
         medianP99(reference.replyToValueMs) + " (libmodbus, to return)",
         ratioOf(measure::median(ours.replyToValueMs), measure::median(reference.replyToValueMs)) +
             " / " + ratioOf(shownP99, measure::percentile(reference.replyToValueMs, 99)),
         "p99 < 1 ms", shownP99 < kReplyToDisplayP99LimitMs});
}

void precisionRows(std::vector<ReportRow>& rows, int intervalMs, const PollingSamples& polling,
                   bool deviationHasTarget) {
    const double meanPeriod = measure::mean(polling.periodsMs);
    const double ratio = meanPeriod / intervalMs;
    const std::string name = "Polling " + std::to_string(intervalMs) + " ms";
    rows.push_back(
        {name + ", mean period (" + std::to_string(polling.periodsMs.size()) + " periods)",
         fixed(meanPeriod, 3) + " ms", std::to_string(intervalMs) + " ms (set)", fixed(ratio, 5),
         "within 0.2 %", std::abs(ratio - 1) <= kMeanPeriodTolerance});

    std::vector<double> deviation;
    for (double period : polling.periodsMs)
        deviation.push_back(std::abs(period - intervalMs));
    const double p99 = measure::percentile(deviation, 99);
    ReportRow row =
        plain(name + ", |period - set|", medianP99(deviation),
              std::to_string(intervalMs) + " ms (set)", percent(p99 / intervalMs) + " (p99)");
    if (deviationHasTarget) {
        row.target = "p99 < 2 ms";
        row.met = p99 < kPeriodP99LimitMs;
    }
    rows.push_back(row);
}

double cpuMsPerPoll(const PollingSamples& polling) {
    return polling.toolCpuSeconds / polling.polls * 1000;
}

void pollingCostRows(std::vector<ReportRow>& rows, std::vector<std::string>& notes,
                     const PollingSamples& polling, const std::string& platform) {
    const double perPollMs = cpuMsPerPoll(polling);
    const double share = polling.toolCpuSeconds / polling.wallSeconds;
    rows.push_back(plain(
        "Polling cost, 50 ms, " + platform + " (" + std::to_string(polling.polls) + " polls)",
        fixed(perPollMs, 3) + " CPU ms / poll" + (polling.toolCpuExact ? "" : " (incl. gauge)"),
        "1 core", percent(share) + " of a core"));

    // Which widgets a poll repaints: where the window's own painting goes.
    int total = 0;
    std::string painted;
    for (const auto& [name, count] : polling.paints) {
        total += count;
        const double perPoll = double(count) / polling.polls;
        if (perPoll >= 0.05)
            painted += (painted.empty() ? "" : ", ") + name + " " + fixed(perPoll, 1);
    }
    rows.push_back(plain("Polling 50 ms, paints per poll, " + platform,
                         fixed(double(total) / polling.polls, 1)));
    notes.push_back("Paints per poll, " + platform + ": " + (painted.empty() ? "none" : painted));
}

// The polling cost beside a bare Qt window's of the same size, on the same display.
void bareWindowRow(std::vector<ReportRow>& rows, std::vector<std::string>& notes,
                   const PollingSamples& polling, const BareWindowSamples& bare,
                   const std::string& platform, bool quick) {
    const double pollShare = polling.toolCpuSeconds / polling.wallSeconds;
    const double bareShare = bare.cpuSeconds / bare.wallSeconds;
    const double perTickMs = bare.cpuSeconds / bare.ticks * 1000;
    const double ratio = cpuMsPerPoll(polling) / perTickMs;
    ReportRow row =
        plain("Polling cost vs bare Qt window, " + platform, percent(pollShare) + " of a core",
              percent(bareShare) + ", " + fixed(perTickMs, 3) + " ms / tick (6 labels)",
              fixed(ratio, 2) + " x");
    // The guard holds on X11, where the window draws as it does for the operator; a --quick
    // run's few ticks are too rough to judge it by, so it only shows the figure.
    if (platform == "xcb" && quick) {
        row.target = "guard <= 1.8 x, full run";
        notes.push_back("Guard, polling cost beside the bare Qt window on X11: " + fixed(ratio, 2) +
                        " x, at most 1.8 x: not judged in a --quick run");
    } else if (platform == "xcb") {
        row.target = "guard <= 1.8 x";
        row.met = ratio <= kBareWindowRatioGuard;
        notes.push_back("Guard, polling cost beside the bare Qt window on X11: " + fixed(ratio, 2) +
                        " x, at most 1.8 x: " + (*row.met ? "held" : "BROKEN"));
    }
    rows.push_back(row);
    // The reference must repaint its six labels on every tick, or it measured too little;
    // anything else painted meanwhile (the tool's window losing the focus) is named too.
    std::string painted;
    for (const auto& [name, count] : bare.paints) {
        const double perTick = double(count) / bare.ticks;
        if (perTick >= 0.05)
            painted += (painted.empty() ? "" : ", ") + name + " " + fixed(perTick, 2);
    }
    notes.push_back("Paints per tick, bare Qt window, " + platform + ": " +
                    (painted.empty() ? "none" : painted));
}

void clickRow(std::vector<ReportRow>& rows, const ClickSamples& clicks,
              const std::string& platform) {
    rows.push_back(plain("Click to frame, " + platform + " (" +
                             std::to_string(clicks.clickToFrameMs.size()) + " clicks)",
                         medianP99(clicks.clickToFrameMs)));
}

// The same polling with --log: every frame and reply written to a file on the GUI thread.
// A figure to watch, without a target: two lines a poll cost about a tenth of a poll, and
// the ratio moves between runs by as much as any bound set near it.
void loggedPollingCostRow(std::vector<ReportRow>& rows, const PollingSamples& logged,
                          const PollingSamples& without) {
    const double ratio = cpuMsPerPoll(logged) / cpuMsPerPoll(without);
    rows.push_back(plain(
        "Polling cost, 50 ms, with --log (" + std::to_string(logged.polls) + " polls)",
        fixed(cpuMsPerPoll(logged), 3) + " CPU ms / poll",
        fixed(cpuMsPerPoll(without), 3) + " CPU ms / poll (without, in turns)", fixed(ratio, 3)));
}

void floodRows(std::vector<ReportRow>& rows, const FloodSamples& flood) {
    const double factor = flood.framesPerSecond / kLineFramesPerSecond;
    const double probeP99 = measure::percentile(flood.probeLatenessMs, 99);
    rows.push_back({"Flood, frames handled (" + fixed(flood.seconds, 1) + " s)",
                    fixed(flood.framesPerSecond, 0) + " frames/s",
                    "174 frames/s (19,200 baud line)", fixed(factor, 1) + " x", ">= 100 x",
                    factor >= kFloodFactorTarget});
    rows.push_back({"Flood, 10 ms probe lateness", medianP99(flood.probeLatenessMs),
                    medianP99(flood.idleProbeLatenessMs) + " (idle)",
                    ratioOf(measure::median(flood.probeLatenessMs),
                            measure::median(flood.idleProbeLatenessMs)) +
                        " / " +
                        ratioOf(probeP99, measure::percentile(flood.idleProbeLatenessMs, 99)),
                    "p99 < 5 ms", probeP99 < kProbeP99LimitMs});
    // The peak takes in what a flood costs once (the bench's writer thread, the read buffer
    // at its working size): shown, not judged.
    rows.push_back(plain("Flood, peak RSS growth", mib(flood.peakRssGrowthKib),
                         mib(flood.rssBeforeKib) + " (peak before)",
                         percent(double(flood.peakRssGrowthKib) / double(flood.rssBeforeKib))));
    if (flood.residentHalfwayKib >= 0 && flood.residentEndKib >= 0) {
        const long growth = flood.residentEndKib - flood.residentHalfwayKib;
        rows.push_back({"Flood, RSS growth over its second half", mib(growth),
                        mib(flood.residentHalfwayKib) + " (halfway)",
                        percent(double(growth) / double(flood.residentHalfwayKib)), "<= 1 MiB",
                        growth <= kRssGrowthLimitKib});
    } else {
        rows.push_back(plain("Flood, RSS growth over its second half", "not known (no /proc)"));
    }
    const double share = flood.toolCpuSeconds / flood.cpuWallSeconds;
    rows.push_back(
        plain("Flood, CPU share",
              percent(share) + " of a core" + (flood.toolCpuExact ? "" : " (incl. gauge)"),
              "1 core", fixed(share, 2)));
    rows.push_back(plain("Flood, values shown", fixed(flood.displaysPerSecond, 0) + " /s"));
}

void startUpRows(std::vector<ReportRow>& rows, const ToolInstance::StartUp& times,
                 long peakRssKib) {
    rows.push_back(plain("Start-up, construct / Form_Load / show / paint",
                         fixed(times.constructMs, 1) + " / " + fixed(times.formLoadMs, 1) + " / " +
                             fixed(times.showMs, 1) + " / " + fixed(times.firstPaintMs, 1) +
                             " ms"));
    rows.push_back(plain("Start-up, total to first paint", ms(times.constructMs + times.formLoadMs +
                                                              times.showMs + times.firstPaintMs)));
    rows.push_back(plain("Start-up, peak RSS", mib(peakRssKib)));
}

// One turn's samples added to the turns before it.
void addTurn(PollingSamples& total, const PollingSamples& turn) {
    total.periodsMs.insert(total.periodsMs.end(), turn.periodsMs.begin(), turn.periodsMs.end());
    total.polls += turn.polls;
    total.wallSeconds += turn.wallSeconds;
    total.toolCpuSeconds += turn.toolCpuSeconds;
    total.toolCpuExact = total.toolCpuExact && turn.toolCpuExact;
    for (const auto& [name, count] : turn.paints)
        total.paints[name] += count;
}

// Polling at 50 ms and the bare window take turns: the machine's load drifts between runs
// by about as much as the difference sought, and turns keep that drift out of the ratio.
bool pollingBesideBareWindow(ToolInstance& tool, PtyGauge& gauge, int ticks,
                             PollingSamples& polling, BareWindowSamples& bare, std::string& error) {
    for (int turn = 0; turn < kBareWindowTurns; ++turn) {
        PollingSamples one;
        BareWindowSamples reference;
        if (!measurePolling(tool, gauge, 50, ticks / kBareWindowTurns, one, error) ||
            !measureBareWindow(tool.window().size(), 50, ticks / kBareWindowTurns, reference,
                               error))
            return false;
        addTurn(polling, one);
        bare.ticks += reference.ticks;
        bare.wallSeconds += reference.wallSeconds;
        bare.cpuSeconds += reference.cpuSeconds;
        for (const auto& [name, count] : reference.paints)
            bare.paints[name] += count;
    }
    return true;
}

int failed(const std::string& error) {
    std::cerr << "zr4620d-bench: " << error << '\n';
    return EXIT_FAILURE;
}

void progress(const std::string& step) {
    std::cerr << "bench: " << step << "...\n";
}

} // namespace

int main(int argc, char* argv[]) {
    // The window is measured in-process, without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    bool quick = false;
    // Internal: the run on Xvfb that the full run starts, which measures only what depends
    // on the display and prints its rows for the parent.
    bool displayOnly = false;
    // One turn of bench/compare_builds.sh: only polling at 50 ms, this many ticks.
    int pollingOnlyTicks = 0;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--quick")) {
            quick = true;
        } else if (argument == QLatin1String("--display-only")) {
            displayOnly = true;
        } else if (argument == QLatin1String("--polling-only") && i + 1 < arguments.size() &&
                   arguments[i + 1].toInt() > 0) {
            pollingOnlyTicks = arguments[++i].toInt();
        } else {
            const bool help =
                argument == QLatin1String("--help") || argument == QLatin1String("-h");
            (help ? std::cout : std::cerr)
                << "usage: zr4620d-bench [--quick | --polling-only TICKS]\n"
                   "  --quick               a short smoke run (figures are rough)\n"
                   "  --polling-only TICKS  only polling at 50 ms for TICKS ticks; prints one\n"
                   "                        line: platform, polls, CPU ms per poll, paints per "
                   "poll\n";
            return help ? EXIT_SUCCESS : 2;
        }
    }
    const Sizes sizes = quick ? kQuick : kFull;
    const std::string started = QDateTime::currentDateTime().toString(Qt::ISODate).toStdString();

    PtyGauge toolGauge;
    if (!toolGauge.valid())
        return failed("no pseudo-terminal: " + toolGauge.error());
    progress("start-up");
    ToolInstance tool(QString::fromStdString(toolGauge.slavePath()));
    ToolInstance::StartUp startUp;
    if (!tool.start(startUp))
        return failed(tool.error().toStdString());
    const long startUpRssKib = measure::peakRssKib();
    const std::string platform = app.platformName().toStdString();

    std::string error;
    if (pollingOnlyTicks > 0) {
        PollingSamples at50;
        if (!measurePolling(tool, toolGauge, 50, pollingOnlyTicks, at50, error))
            return failed(error);
        int paints = 0;
        for (const auto& [name, count] : at50.paints)
            paints += count;
        std::cout << platform << '\t' << at50.polls << '\t' << fixed(cpuMsPerPoll(at50), 4) << '\t'
                  << fixed(double(paints) / at50.polls, 2) << '\n';
        return EXIT_SUCCESS;
    }
    if (displayOnly) {
        ClickSamples clicks;
        PollingSamples at50;
        BareWindowSamples bare;
        if (!measureClickToFrame(tool, toolGauge, sizes.warmupClicks, sizes.clicks, clicks,
                                 error) ||
            !pollingBesideBareWindow(tool, toolGauge, sizes.ticksAt50, at50, bare, error))
            return failed(error);
        std::vector<ReportRow> rows;
        std::vector<std::string> notes;
        clickRow(rows, clicks, platform);
        pollingCostRows(rows, notes, at50, platform);
        bareWindowRow(rows, notes, at50, bare, platform, quick);
        printForParent(rows, notes);
        return EXIT_SUCCESS;
    }

    progress("round trips through the window");
    RoundTripSamples ours;
    if (!measureRoundTrips(tool, toolGauge, sizes.warmupQueries, sizes.queries, ours, error))
        return failed(error);

    progress("click to frame");
    ClickSamples clicks;
    if (!measureClickToFrame(tool, toolGauge, sizes.warmupClicks, sizes.clicks, clicks, error))
        return failed(error);

    progress("round trips through libmodbus");
    PtyGauge referenceGauge;
    if (!referenceGauge.valid())
        return failed("no pseudo-terminal: " + referenceGauge.error());
    RoundTripSamples reference;
    if (!measureLibmodbusRoundTrips(referenceGauge, sizes.warmupQueries, sizes.queries, reference,
                                    error))
        return failed(error);

    progress("polling at 1000 ms");
    PollingSamples at1000;
    if (!measurePolling(tool, toolGauge, 1000, sizes.ticksAt1000, at1000, error))
        return failed(error);

    progress("flood in active upload mode");
    FloodSamples flood;
    if (!measureFlood(tool, toolGauge, sizes.idleProbeMs, sizes.floodMs, flood, error))
        return failed(error);

    // After the flood: the bare windows' own memory would otherwise raise the peak RSS that
    // the flood's growth is measured from.
    progress("polling at 50 ms, in turns with a bare Qt window");
    PollingSamples at50;
    BareWindowSamples bare;
    if (!pollingBesideBareWindow(tool, toolGauge, sizes.ticksAt50, at50, bare, error))
        return failed(error);

    // Last, in two fresh tools side by side, one with --log, polled in turns: run-to-run
    // drift of the polling cost is as large as the difference sought.
    progress("polling at 50 ms with and without --log");
    PtyGauge plainGauge;
    PtyGauge loggedGauge;
    if (!plainGauge.valid() || !loggedGauge.valid())
        return failed("no pseudo-terminal: " + plainGauge.error() + loggedGauge.error());
    ToolInstance plain(QString::fromStdString(plainGauge.slavePath()));
    ToolInstance logged(QString::fromStdString(loggedGauge.slavePath()), true);
    ToolInstance::StartUp unused;
    if (!plain.start(unused))
        return failed(plain.error().toStdString());
    if (!logged.start(unused))
        return failed(logged.error().toStdString());
    PollingSamples at50Plain;
    PollingSamples at50Logged;
    for (int turn = 0; turn < kLogTurns; ++turn) {
        for (auto [instance, gauge, total] : {std::tuple{&plain, &plainGauge, &at50Plain},
                                              std::tuple{&logged, &loggedGauge, &at50Logged}}) {
            PollingSamples one;
            if (!measurePolling(*instance, *gauge, 50, sizes.ticksAt50 / kLogTurns, one, error))
                return failed(error);
            addTurn(*total, one);
        }
    }
    // A line for each query and each reply, or the row measured no logging at all.
    QFile loggedLines(logged.logPath());
    if (!loggedLines.open(QIODevice::ReadOnly) ||
        loggedLines.readAll().count('\n') < 1 + 2 * at50Logged.polls)
        return failed("the --log run wrote fewer lines than it polled: " +
                      logged.logPath().toStdString());

    std::vector<ReportRow> rows;
    std::vector<std::string> notes;
    roundTripRows(rows, sizes.queries, ours, reference);
    precisionRows(rows, 50, at50, true);
    precisionRows(rows, 1000, at1000, false);
    pollingCostRows(rows, notes, at50, platform);
    bareWindowRow(rows, notes, at50, bare, platform, quick);
    loggedPollingCostRow(rows, at50Logged, at50Plain);
    clickRow(rows, clicks, platform);
    floodRows(rows, flood);
    startUpRows(rows, startUp, startUpRssKib);

    // The same window on X11, where painting ends in the X server.
    progress("click to frame and polling on X11 (Xvfb)");
    std::vector<std::string> childArguments{"--display-only"};
    if (quick)
        childArguments.emplace_back("--quick");
    std::string x11Skipped;
    if (!runOnXvfb(childArguments, rows, notes, x11Skipped))
        notes.push_back("X11 rows skipped: " + x11Skipped);

    std::cout << "zr4620d-bench" << (quick ? " --quick" : "") << ", " << started << ", "
              << measure::machineDescription() << "; Qt " << qVersion() << ", libmodbus "
              << LIBMODBUS_VERSION_STRING << ", QPA " << app.platformName().toStdString() << "\n\n";
    printTable(std::cout, rows);
    std::cout << '\n';
    for (const std::string& note : notes)
        std::cout << note << '\n';
    std::cout << '\n';
    printSummary(std::cout, rows, quick);
    return EXIT_SUCCESS;
}
