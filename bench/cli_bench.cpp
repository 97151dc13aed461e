// zr4620d-cli-bench: the real zr4620d-cli against the real simulator on a pseudo-terminal,
// timed as a shell times it, beside a shell loop of mbpoll over the same line; each figure
// against what the line itself allows at the time-outs it ran with.
#include "bench/bench_options.h"
#include "bench/child_process.h"
#include "bench/cli_runs.h"
#include "bench/line_limits.h"
#include "bench/measure.h"
#include "bench/sim_line.h"
#include "core/protocol/auto_timeout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Sizes {
    int scans;
    int finds;
    int mbpollLoops;
    int starts;
};
constexpr Sizes kFull{5, 9, 3, 20};
constexpr Sizes kQuick{3, 5, 1, 10};

const std::vector<int> kBauds{19200, 9600, 14400, 4800};
constexpr int kAddresses = 35;
const std::vector<int> kPresent{3, 17};
constexpr int kFindAddress = 5;
constexpr int kFindBaud = 4800;

void progress(const std::string& step) {
    std::cerr << "zr4620d-cli-bench: " << step << std::endl;
}

using cliruns::failureText;
using cliruns::kRunLimit;
using cliruns::lines;
using cliruns::Series;
using cliruns::startsWith;

bool scanFoundAll(const std::string& out) {
    return cliruns::scanFound(out, kBauds, kPresent);
}

// mbpoll's -o with the CLI's time-out at each rate, the same wait for a silent address.
std::vector<cliruns::MbpollRate> mbpollRates(const std::string& device) {
    std::vector<cliruns::MbpollRate> rates;
    for (int baud : kBauds)
        rates.push_back({baud, device, limits::cliTimeoutMs(baud)});
    return rates;
}

std::string answersExpected() {
    return std::to_string(kPresent.size() * kBauds.size()) + "\n";
}

// Seconds since local midnight of "HH:MM:SS.mmm", as -v stamps each frame.
double clockSeconds(const std::string& stamp) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(stamp.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return h * 3600.0 + m * 60 + s + ms / 1000.0;
}

double nowClockSeconds() {
    const auto t = std::chrono::system_clock::now();
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    const double frac =
        std::chrono::duration<double>(t - std::chrono::system_clock::from_time_t(secs)).count();
    return local.tm_hour * 3600.0 + local.tm_min * 60 + local.tm_sec + frac;
}

// Where one scan's time goes, from the stamps of -v: start to the first request, and per
// rate the mean time from a request for a silent address to the next request against the
// time-out in use (the gap is kept after what was last on the line, and a time-out is
// silence enough), and from an answered request to the next.
std::vector<std::string> profileScan(const std::string& cli, const std::string& device) {
    std::vector<std::string> notes;
    const double forked = nowClockSeconds();
    const child::Finished f = child::run({cli, "--port", device, "-v", "scan"}, kRunLimit);
    if (f.status != 0) {
        notes.push_back("profile: " + failureText(f, "scan -v failed"));
        return notes;
    }
    std::vector<double> sent;      // when each request went out
    std::vector<bool> answeredAll; // whether a reply followed it
    for (const std::string& line : lines(f.err)) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos) {
            sent.push_back(clockSeconds(line.substr(0, arrow)));
            answeredAll.push_back(false);
        } else if (line.find(" <- ") != std::string::npos && !answeredAll.empty()) {
            answeredAll.back() = true;
        }
    }
    const std::size_t expected = kBauds.size() * kAddresses;
    if (sent.size() != expected) {
        notes.push_back("profile: " + std::to_string(sent.size()) + " requests seen, not " +
                        std::to_string(expected));
        return notes;
    }
    char text[240];
    std::snprintf(text, sizeof text,
                  "profile of one scan -v, --timeout auto (1 ms stamps; the silent addresses "
                  "before the first answer, at the fixed default, left out): start to first "
                  "request %.0f ms, last request to exit %.0f ms (run %.0f ms)",
                  (sent.front() - forked) * 1000, f.ms - (sent.back() - forked) * 1000, f.ms);
    notes.emplace_back(text);
    bool heard = false;
    for (std::size_t r = 0; r < kBauds.size(); ++r) {
        const int baud = kBauds[r];
        std::vector<double> silent;
        std::vector<double> answered;
        for (std::size_t i = r * kAddresses; i + 1 < (r + 1) * kAddresses; ++i) {
            const double ms = (sent[i + 1] - sent[i]) * 1000;
            heard = heard || answeredAll[i];
            // Before the run's first answer the fixed default applies: not auto's to judge.
            if (answeredAll[i])
                answered.push_back(ms);
            else if (heard)
                silent.push_back(ms);
        }
        const int floor = limits::autoFloorMs(baud);
        std::snprintf(text, sizeof text,
                      "  %5d baud: silent address to next request %.2f ms (learned time-out, at "
                      "least %d ms: %+.2f ms); answered to next request %.1f ms (gap %d ms)",
                      baud, measure::mean(silent), floor, measure::mean(silent) - floor,
                      measure::mean(answered), limits::cliGapMs(baud));
        notes.emplace_back(text);
    }
    return notes;
}

struct Row {
    std::string figure;
    Series series;
    double limitMs = 0; // 0: none
};

std::string cell(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string fixed(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

void printTable(std::ostream& out, const std::vector<Row>& rows) {
    const std::vector<std::size_t> widths{51, 4, 8, 18, 7, 5, 7};
    const std::vector<std::string> head{"figure",  "runs",  "median s", "spread (min-max) s",
                                        "limit s", "ratio", "<= 1.1x"};
    std::string line;
    for (std::size_t i = 0; i < head.size(); ++i)
        line += (i ? " | " : "") + cell(head[i], widths[i]);
    out << line << '\n';
    line.clear();
    for (std::size_t i = 0; i < head.size(); ++i)
        line += (i ? "-|-" : "") + std::string(widths[i], '-');
    out << line << '\n';
    for (const Row& row : rows) {
        std::vector<std::string> cells{row.figure};
        if (!row.series.failure.empty() || row.series.ms.empty()) {
            cells.push_back("-");
            cells.push_back(row.series.failure.empty() ? "not run" : "FAILED");
        } else {
            const auto& ms = row.series.ms;
            const double median = measure::median(ms);
            const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
            const int decimals = median < 100 ? 4 : 3;
            cells.push_back(std::to_string(ms.size()));
            cells.push_back(fixed(median / 1000, decimals));
            cells.push_back(fixed(*lo / 1000, decimals) + " - " + fixed(*hi / 1000, decimals));
            if (row.limitMs > 0) {
                cells.push_back(fixed(row.limitMs / 1000, 3));
                cells.push_back(fixed(median / row.limitMs, 2));
                cells.push_back(median <= 1.1 * row.limitMs ? "yes" : "NO");
            }
        }
        line.clear();
        for (std::size_t i = 0; i < cells.size(); ++i)
            line += (i ? " | " : "") + cell(cells[i], widths[i]);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << '\n';
        if (!row.series.failure.empty())
            out << "  " << row.figure << ": " << row.series.failure << '\n';
    }
}

std::string limitText(const std::string& what, const limits::Limit& l) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "%s limit %.3f s = %.3f s time-outs of the silent addresses + %.3f s answers "
                  "on the wire (request and reply, 15 bytes) + %.3f s gaps (3.5 characters, %d "
                  "times: a rate's first request and after each answer; a time-out is silence "
                  "enough) + %.3f s late windows (a change of rate after a time-out waits it "
                  "again); %d requests",
                  what.c_str(), l.totalMs() / 1000, l.timeoutsMs / 1000, l.answersMs / 1000,
                  l.gapsMs / 1000, l.gaps, l.lateMs / 1000, l.requests);
    return text;
}

// What the table means, from its own figures: the CLI's rows against their limits (mbpoll's
// are there to compare with, not to judge).
std::string verdict(const std::vector<Row>& rows, bool complete) {
    if (!complete)
        return "a row failed (see under the table): these figures are incomplete.";
    std::string over;
    std::string ratios;
    for (const Row& row : rows) {
        if (row.limitMs <= 0 || !startsWith(row.figure, "zr4620d-cli ") || row.series.ms.empty())
            continue;
        const double ratio = measure::median(row.series.ms) / row.limitMs;
        ratios += (ratios.empty() ? "" : ", ") + fixed(ratio, 2);
        if (ratio > 1.1)
            over += (over.empty() ? "" : "; ") + row.figure + " " + fixed(ratio, 2) + " x";
    }
    if (over.empty())
        return "zr4620d-cli took at most 1.1 x the limit of its own time-outs in every row (" +
               ratios +
               "): it waits what the line allows and little more. The mbpoll rows are there to "
               "compare with.";
    return over + ", more than 1.1 x the limit: the CLI waited longer than its time-outs ask. Run "
                  "again on an idle machine before a change is blamed.";
}

int usage(const char* problem) {
    std::fprintf(stderr,
                 "%s%sUsage: zr4620d-cli-bench [--quick] [--cli PATH] [--sim PATH]\n"
                 "Times zr4620d-cli scan and find against zr4620d-sim on a pseudo-terminal, "
                 "and mbpoll over the same line.\n",
                 problem, *problem ? "\n" : "");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    benchopt::Options options{false, ZR_CLI_PATH, ZR_SIM_PATH};
    if (const std::optional<int> status = benchopt::parse(argc, argv, options, usage))
        return *status;
    const std::string& cli = options.cli;
    const std::string& sim = options.sim;
    const Sizes sizes = options.quick ? kQuick : kFull;
    const std::string started = benchopt::isoNow();
    std::vector<Row> rows;
    std::vector<std::string> notes;

    progress("process start (--version)");
    Row start{"zr4620d-cli --version (process start)", {}, 0};
    start.series = cliruns::timeRuns({cli, "--version"}, sizes.starts, [](const std::string& out) {
        return startsWith(out, "zr4620d-cli ");
    });

    child::Background gauges;
    std::string addresses;
    for (int a : kPresent)
        addresses += (addresses.empty() ? "" : ",") + std::to_string(a);
    const std::string device = simline::start(gauges, sim, {"--address", addresses, "--quiet"});
    if (device.empty()) {
        std::fprintf(stderr, "zr4620d-cli-bench: the simulator %s gave no free pty\n", sim.c_str());
        return 1;
    }
    // Like with like: the default --timeout auto against the least auto can wait, the fixed
    // time-outs (a process a rate, each rate's default, as mbpoll's -o) against theirs.
    const limits::Limit autoScan =
        limits::scanLimit(kBauds, kAddresses, kPresent, limits::Timeouts::Auto, true);
    const limits::Limit fixedScan =
        limits::scanLimit(kBauds, kAddresses, kPresent, limits::Timeouts::Fixed, false);
    const std::string scanName = std::to_string(kAddresses) + " addresses x " +
                                 std::to_string(kBauds.size()) + " rates, " +
                                 std::to_string(kPresent.size()) + " gauges";
    progress("scan, " + std::to_string(sizes.scans) + " runs of about " +
             fixed(autoScan.totalMs() / 1000, 0) + " s");
    Row scanRow{"zr4620d-cli scan, --timeout auto (the default)", {}, autoScan.totalMs()};
    scanRow.series = cliruns::timeRuns({cli, "--port", device, "scan"}, sizes.scans, scanFoundAll);
    progress("scan -v, once, for the profile");
    const std::vector<std::string> profile = profileScan(cli, device);
    progress("scan at the fixed time-outs, a process a rate, " + std::to_string(sizes.scans) +
             " runs of about " + fixed(fixedScan.totalMs() / 1000, 0) + " s");
    Row fixedRow{"zr4620d-cli scan, fixed time-outs, a process a rate", {}, fixedScan.totalMs()};
    fixedRow.series = cliruns::timeSeries(sizes.scans, [&](double& ms) {
        ms = 0;
        for (int baud : kBauds) {
            const child::Finished f = child::run({cli, "--port", device, "--timeout",
                                                  std::to_string(limits::cliTimeoutMs(baud)),
                                                  "scan", "--bauds", std::to_string(baud)},
                                                 kRunLimit);
            if (f.status != 0 || !cliruns::scanFound(f.out, {baud}, kPresent))
                return failureText(f, "unexpected result: " + f.out);
            ms += f.ms;
        }
        return std::string();
    });

    Row loopRow{"mbpoll -1 -o, shell loop, a process each", {}, fixedScan.totalMs()};
    Row listRow{"mbpoll -1 -o -a 1:35, a process a rate", {}, fixedScan.totalMs()};
    const std::string mbpoll = child::findInPath("mbpoll");
    if (mbpoll.empty()) {
        notes.push_back("mbpoll rows not run: mbpoll is not installed (Debian: mbpoll)");
    } else {
        progress("mbpoll shell loop, " + std::to_string(sizes.mbpollLoops) + " runs");
        loopRow.series =
            cliruns::timeShell(cliruns::mbpollLoop(mbpoll, mbpollRates(device), kAddresses),
                               sizes.mbpollLoops, answersExpected());
        progress("mbpoll with the address list, " + std::to_string(sizes.mbpollLoops) + " runs");
        listRow.series =
            cliruns::timeShell(cliruns::mbpollList(mbpoll, mbpollRates(device), kAddresses),
                               sizes.mbpollLoops, answersExpected());
    }
    gauges.stop();

    child::Background lone;
    const std::string findDevice = simline::start(lone, sim,
                                                  {"--address", std::to_string(kFindAddress),
                                                   "--baud", std::to_string(kFindBaud), "--quiet"});
    const limits::Limit find = limits::findLimit(kBauds);
    Row findRow{"zr4620d-cli find, gauge at 4800 (4th rate)", {}, find.totalMs()};
    if (findDevice.empty()) {
        findRow.series.failure = "the simulator gave no free pty";
    } else {
        progress("find, " + std::to_string(sizes.finds) + " runs");
        findRow.series = cliruns::timeRuns(
            {cli, "--port", findDevice, "find"}, sizes.finds, [](const std::string& out) {
                return out == "address " + std::to_string(kFindAddress) + ", " +
                                  std::to_string(kFindBaud) + " baud\n";
            });
    }
    lone.stop();

    rows = {scanRow, fixedRow, loopRow, listRow, findRow, start};
    std::cout << "zr4620d-cli-bench" << (options.quick ? " --quick" : "") << ", " << started << ", "
              << measure::machineDescription() << "; zr4620d-sim on a pty; scan: " << scanName
              << "\n\n";
    printTable(std::cout, rows);
    std::cout << '\n'
              << limitText("scan, --timeout auto:", autoScan) << '\n'
              << limitText("scan and mbpoll, fixed, a process a rate:", fixedScan) << '\n'
              << limitText("find:", find) << '\n'
              << "auto: the time-outs auto learns on a line that answers at once (wire time + "
              << kAutoTimeoutFloorMs
              << " ms), the fixed default before the run's first answer; a pty carries the "
                 "answers at once, so their wire time is in no measured time\n"
              << "find: the simulator answers the three wrong rates at once with noise, which "
                 "the CLI reports and leaves without waiting out the time-out\n"
              << "mbpoll: -o is the CLI's time-out at each rate; 14400 is no termios rate, "
                 "libmodbus runs the line at 9600 instead and the pty does not care\n";
    for (const std::string& line : profile)
        std::cout << line << '\n';
    for (const std::string& note : notes)
        std::cout << note << '\n';
    bool complete = true;
    for (const Row& row : rows)
        complete = complete && row.series.failure.empty();
    std::cout << "\nverdict: " << verdict(rows, complete) << '\n';
    return complete ? 0 : 1;
}
