// zr4620d-line-bench: the shell program's scan over the lines a user meets, side by side in
// one run: the simulator's pty, the same behind a USB adapter's latency timer, and the real
// ser2net on the loopback in raw TCP and in RFC 2217 mode; each with the fixed time-out and
// with --timeout auto, beside mbpoll. Then one read's round trip over each transport, and
// where a scan's time goes.
#include "bench/bench_options.h"
#include "bench/child_process.h"
#include "bench/cli_runs.h"
#include "bench/line_limits.h"
#include "bench/measure.h"
#include "bench/round_trip.h"
#include "bench/ser2net_server.h"
#include "bench/sim_line.h"
#include "core/protocol/auto_timeout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using cliruns::Series;

struct Sizes {
    int addresses; // scan --range 1-N
    int scans;     // runs of each way and time-out
    int mbpollRuns;
    int roundTrips;
    int reads; // one-read processes
};
constexpr Sizes kFull{35, 2, 1, 200, 10};
constexpr Sizes kQuick{18, 1, 1, 50, 3};

const std::vector<int> kBauds{19200, 9600, 14400, 4800};
const std::vector<int> kPresent{3, 17};
constexpr int kLatencyMs = 16;
constexpr int kRoundTripBaud = 19200;

void progress(const std::string& step) {
    std::cerr << "zr4620d-line-bench: " << step << std::endl;
}

std::string fixed(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// What the program under test offers, read from its help: the bench measures main's
// program and the branches that add network lines and the adaptive time-out alike.
struct Offer {
    bool autoTimeout = false;
    bool tcp = false;
    bool rfc2217 = false;
    std::string version;
};

Offer offerOf(const std::string& cli) {
    const std::string help =
        child::run({cli, "--help"}, 10s).out + child::run({cli, "scan", "--help"}, 10s).out;
    Offer offer;
    for (const std::string& line : cliruns::lines(help))
        if (line.find("--timeout") != std::string::npos && line.find("auto") != std::string::npos)
            offer.autoTimeout = true;
    offer.tcp = help.find("tcp://") != std::string::npos;
    offer.rfc2217 = help.find("rfc2217://") != std::string::npos;
    const auto version = cliruns::lines(child::run({cli, "--version"}, 10s).out);
    offer.version = version.empty() ? "?" : version.front();
    return offer;
}

// One way onto the gauges: the --port value at each rate, and what the line adds.
struct Way {
    std::string name;
    std::function<std::string(int baud)> port;
    int latencyMs = 0;
    std::string missing; // why it cannot run, "" when it can
    // Raw TCP runs at the server's rate: the program takes it as --baud and refuses --bauds.
    bool serverRate = false;
};

// The -v stamps of one scan process: the time a silent address costs, request to request.
struct Stamps {
    // By rate. A silent address before the process's first answer waits the fixed default
    // under auto too: kept apart, so that each kind is weighed by its own count.
    std::map<int, std::vector<double>> beforeHeardMs;
    std::map<int, std::vector<double>> silentMs; // after the first answer
    std::map<int, std::vector<double>> answeredMs;
};

// Seconds since local midnight of "HH:MM:SS.mmm", as -v stamps each frame.
double clockSeconds(const std::string& stamp) {
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(stamp.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms) != 4)
        return -1;
    return h * 3600.0 + m * 60 + s + ms / 1000.0;
}

void addStamps(Stamps& stamps, int baud, const std::string& err) {
    std::vector<double> sent;
    std::vector<bool> answered;
    for (const std::string& line : cliruns::lines(err)) {
        const std::size_t arrow = line.find(" -> ");
        if (arrow != std::string::npos) {
            sent.push_back(clockSeconds(line.substr(0, arrow)));
            answered.push_back(false);
        } else if (line.find(" <- ") != std::string::npos && !answered.empty()) {
            answered.back() = true;
        }
    }
    bool heard = false;
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        heard = heard || answered[i];
        (answered[i] ? stamps.answeredMs
         : heard     ? stamps.silentMs
                     : stamps.beforeHeardMs)[baud]
            .push_back((sent[i + 1] - sent[i]) * 1000);
    }
}

void writeFile(const std::string& file, const std::vector<std::string>& argv,
               const child::Finished& f) {
    std::ofstream out(file);
    for (const std::string& a : argv)
        out << a << ' ';
    out << "\nstatus " << f.status << "\n--- stdout\n" << f.out << "--- stderr\n" << f.err;
}

struct ScanResult {
    Series series;
    Stamps stamps;
    std::string missing; // "n/a" and why
};

// One run is a scan process per rate, so that the fixed time-out is each rate's own default
// and raw TCP reaches the accepter at that rate; the run's time is their sum.
// A failed scan's frames stay in `keep` (the run's directory, then not removed) to be read.
ScanResult timeScan(const std::string& cli, const Way& way, bool autoTimeout, int runs,
                    int addresses, const std::string& keep) {
    ScanResult r;
    for (int i = 0; i < runs; ++i) {
        double total = 0;
        for (int baud : kBauds) {
            const std::string timeout =
                autoTimeout ? "auto" : std::to_string(limits::cliTimeoutMs(baud));
            std::vector<std::string> args{cli,         "--port", way.port(baud),
                                          "--timeout", timeout,  "-v"};
            for (const std::string& a :
                 way.serverRate ? std::vector<std::string>{"--baud", std::to_string(baud), "scan"}
                                : std::vector<std::string>{"scan", "--bauds", std::to_string(baud)})
                args.push_back(a);
            args.push_back("--range");
            args.push_back("1-" + std::to_string(addresses));
            const child::Finished f = child::run(args, cliruns::kRunLimit);
            if (f.status != 0 || !cliruns::scanFound(f.out, {baud}, kPresent)) {
                r.series.failure = cliruns::failureText(f, "scan at " + std::to_string(baud) +
                                                               ": unexpected result: " + f.out);
                std::string name =
                    way.name + (autoTimeout ? "-auto-" : "-fixed-") + std::to_string(baud);
                for (char& c : name)
                    if (!std::isalnum(static_cast<unsigned char>(c)))
                        c = '-';
                const std::string file = keep + "/failed-" + name + ".txt";
                writeFile(file, args, f);
                r.series.failure += " (its -v output: " + file + ")";
                return r;
            }
            total += f.ms;
            addStamps(r.stamps, baud, f.err);
        }
        r.series.ms.push_back(total);
    }
    return r;
}

double meanOf(const std::map<int, std::vector<double>>& byRate, int baud) {
    const auto it = byRate.find(baud);
    return it == byRate.end() ? 0 : measure::mean(it->second);
}

// Where one row's median goes. Time-outs as waited: per silent address, request to the next
// request, no gap kept between them as a time-out is silence enough (so the program's own
// work between the two is in there too); gaps as the program keeps them, before a rate's
// first request and after each answer; the adapter's latency once per answer; the program
// and the transport are the rest.
struct Shares {
    double measured = 0, timeouts = 0, gaps = 0, latency = 0, rest = 0;
};

Shares sharesOf(const ScanResult& r, const Way& way, int addresses, const limits::Limit& limit) {
    Shares s;
    s.measured = measure::median(r.series.ms);
    // A process a rate: the addresses below the first gauge are asked before any answer.
    const int before = *std::min_element(kPresent.begin(), kPresent.end()) - 1;
    const int after = addresses - static_cast<int>(kPresent.size()) - before;
    for (int baud : kBauds) {
        s.timeouts +=
            before * meanOf(r.stamps.beforeHeardMs, baud) + after * meanOf(r.stamps.silentMs, baud);
        s.latency += static_cast<double>(kPresent.size()) * way.latencyMs;
    }
    s.gaps = limit.gapsMs;
    s.rest = s.measured - s.timeouts - s.gaps - s.latency;
    return s;
}

std::string share(double part, double whole) {
    return fixed(part / 1000, 3) + " (" + fixed(whole > 0 ? 100 * part / whole : 0, 1) + " %)";
}

// Columns as wide as their widest cell.
void printTable(std::ostream& out, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            widths.resize(std::max(widths.size(), row.size()));
            widths[i] = std::max(widths[i], row[i].size());
        }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::string line;
        for (std::size_t i = 0; i < rows[r].size(); ++i)
            line += (i ? " | " : "") + rows[r][i] +
                    std::string(i + 1 < rows[r].size() ? widths[i] - rows[r][i].size() : 0, ' ');
        out << line << '\n';
        if (r == 0) {
            line.clear();
            for (std::size_t i = 0; i < widths.size(); ++i)
                line += (i ? "-|-" : "") + std::string(widths[i], '-');
            out << line << '\n';
        }
    }
}

std::vector<std::string> seriesCells(const Series& s, double limitMs) {
    if (!s.failure.empty())
        return {"-", "FAILED"};
    if (s.ms.empty())
        return {"-", "not run"};
    const auto [lo, hi] = std::minmax_element(s.ms.begin(), s.ms.end());
    const double median = measure::median(s.ms);
    std::vector<std::string> cells{std::to_string(s.ms.size()), fixed(median / 1000, 3),
                                   fixed(*lo / 1000, 3) + " - " + fixed(*hi / 1000, 3)};
    if (limitMs > 0) {
        cells.push_back(fixed(limitMs / 1000, 3));
        cells.push_back(fixed(median / limitMs, 2));
    }
    return cells;
}

// mbpoll over one rate's socat pty in front of the raw accepter at that rate: socat makes
// the pty and keeps the TCP connection for the rate's whole loop; the bench holds the pty's
// slave open so that socat outlives each mbpoll closing it.
Series mbpollThroughSocat(const std::string& mbpoll, const std::string& socat,
                          const Ser2netServer& server, const std::string& dir, int addresses,
                          int runs) {
    std::vector<double> totals(static_cast<std::size_t>(runs), 0);
    Series s;
    for (int baud : kBauds) {
        const std::string link = dir + "/socat" + std::to_string(baud);
        child::Background relay;
        if (!relay.launch({socat, "PTY,link=" + link + ",raw,echo=0",
                           "TCP:127.0.0.1:" + std::to_string(server.port(false, baud))})) {
            s.failure = "socat did not start";
            return s;
        }
        int hold = -1;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while ((hold = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (hold < 0) {
            s.failure = "socat made no pty at " + link + " within 5 s";
            return s;
        }
        const Series rate = cliruns::timeShell(
            cliruns::mbpollLoop(mbpoll, {{baud, link, limits::cliTimeoutMs(baud)}}, addresses),
            runs, std::to_string(kPresent.size()) + "\n");
        ::close(hold);
        relay.stop();
        if (!rate.failure.empty()) {
            s.failure = std::to_string(baud) + " baud: " + rate.failure;
            return s;
        }
        for (std::size_t i = 0; i < totals.size(); ++i)
            totals[i] += rate.ms[i];
    }
    s.ms = totals;
    return s;
}

int usage(const char* problem) {
    std::fprintf(stderr,
                 "%s%sUsage: zr4620d-line-bench [--quick] [--cli PATH] [--sim PATH]\n"
                 "Times zr4620d-cli scan against zr4620d-sim on a pty, behind a 16 ms latency "
                 "timer and through ser2net (raw TCP, RFC 2217), beside mbpoll.\n",
                 problem, *problem ? "\n" : "");
    return 2;
}

// The bench's own reads over one transport.
struct RoundTripRow {
    std::string name;
    roundtrip::Samples samples;
};

// One row of the scan table: a way and a time-out.
struct Done {
    const Way* way;
    bool autoTimeout;
    ScanResult result;
};

// The mbpoll loop over one line: the latency pty where latencyMs is set, socat's ptys in
// front of the raw accepters where throughSocat is.
struct MbpollRow {
    std::string name;
    Series series;
    int latencyMs;
    bool throughSocat;
    std::string missing;
};

// One read as a user runs it, a process each, over one transport.
struct ReadRow {
    std::string name;
    Series series;
    std::string missing;
};

// The scan table and what goes with it; false when a row failed.
bool printScans(std::ostream& out, const std::vector<Done>& done,
                const std::vector<MbpollRow>& mbpollRows, const Sizes& sizes) {
    // Like with like: each row against the least its own time-outs allow, a process a rate.
    const limits::Limit base =
        limits::scanLimit(kBauds, sizes.addresses, kPresent, limits::Timeouts::Fixed, false);
    const limits::Limit autoBase =
        limits::scanLimit(kBauds, sizes.addresses, kPresent, limits::Timeouts::Auto, false);
    // Behind the latency timer auto learns the held reply's delay, as it should.
    const limits::Limit autoLate = limits::scanLimit(kBauds, sizes.addresses, kPresent,
                                                     limits::Timeouts::Auto, false, kLatencyMs);
    const auto ownLimit = [&](const Done& d) -> const limits::Limit& {
        return !d.autoTimeout ? base : d.way->latencyMs ? autoLate : autoBase;
    };
    bool complete = true;
    out << "scan, addresses 1-" << sizes.addresses << " x " << kBauds.size()
        << " rates, 2 gauges (3, 17); a process a rate, times summed; -v on\n\n";
    std::vector<std::vector<std::string>> table{{"way", "time-out", "runs", "median s", "spread s",
                                                 "limit s", "ratio", "time-outs s", "gaps s",
                                                 "latency s", "program s"}};
    for (const Done& d : done) {
        const limits::Limit& own = ownLimit(d);
        const double limitMs =
            own.totalMs() + static_cast<double>(kPresent.size() * kBauds.size()) * d.way->latencyMs;
        std::vector<std::string> row{d.way->name, d.autoTimeout ? "auto" : "fixed"};
        if (!d.result.missing.empty()) {
            row.push_back("-");
            row.push_back("n/a");
        } else {
            for (const std::string& c : seriesCells(d.result.series, limitMs))
                row.push_back(c);
            if (d.result.series.failure.empty()) {
                const Shares s = sharesOf(d.result, *d.way, sizes.addresses, own);
                for (double part : {s.timeouts, s.gaps, s.latency, s.rest})
                    row.push_back(share(part, s.measured));
            } else {
                complete = false;
            }
        }
        table.push_back(row);
    }
    for (const MbpollRow& row : mbpollRows) {
        const double limitMs =
            base.totalMs() + static_cast<double>(kPresent.size() * kBauds.size()) * row.latencyMs;
        std::vector<std::string> cells{"mbpoll loop, " + row.name, "fixed"};
        if (!row.missing.empty()) {
            cells.push_back("-");
            cells.push_back("n/a");
        } else {
            for (const std::string& c : seriesCells(row.series, limitMs))
                cells.push_back(c);
            complete = complete && row.series.failure.empty();
        }
        table.push_back(cells);
    }
    printTable(out, table);

    out << '\n';
    for (const Done& d : done) {
        if (!d.result.missing.empty())
            out << d.way->name << ", " << (d.autoTimeout ? "auto" : "fixed") << ": n/a, "
                << d.result.missing << '\n';
        if (!d.result.series.failure.empty())
            out << d.way->name << ", " << (d.autoTimeout ? "auto" : "fixed") << ": "
                << d.result.series.failure << '\n';
    }
    for (const MbpollRow& row : mbpollRows) {
        if (!row.missing.empty())
            out << "mbpoll loop, " << row.name << ": n/a, " << row.missing << '\n';
        if (!row.series.failure.empty())
            out << "mbpoll loop, " << row.name << ": " << row.series.failure << '\n';
    }
    char text[600];
    std::snprintf(text, sizeof text,
                  "limit, fixed: %.3f s at the fixed time-outs (%.3f s time-outs + %.3f s gaps, "
                  "%d: a rate's first request and after each answer + %.3f s answers on the "
                  "wire); auto: %.3f s at the least auto learns, the wire time + %d ms (%.3f s "
                  "time-outs, the fixed default before a process's first answer), %.3f s behind "
                  "the latency timer, whose delay it learns; plus %d ms an answer behind the "
                  "latency timer; a pty and ser2net on a pty carry the bytes at once, so the "
                  "wire's %.3f s is in no measured time",
                  base.totalMs() / 1000, base.timeoutsMs / 1000, base.gapsMs / 1000, base.gaps,
                  base.answersMs / 1000, autoBase.totalMs() / 1000, kAutoTimeoutFloorMs,
                  autoBase.timeoutsMs / 1000, autoLate.totalMs() / 1000, kLatencyMs,
                  base.answersMs / 1000);
    out << text << '\n';
    out << "per silent address after a process's first answer, request to next request (ms; "
           "in brackets the limit's time-out: the fixed one, or auto's least):\n";
    for (const Done& d : done) {
        if (!d.result.missing.empty() || !d.result.series.failure.empty())
            continue;
        std::string line = "  " + d.way->name + ", " + (d.autoTimeout ? "auto" : "fixed") + ":";
        for (int baud : kBauds) {
            const int due = !d.autoTimeout ? limits::cliTimeoutMs(baud)
                                           : limits::autoFloorMs(baud, d.way->latencyMs);
            line += " " + std::to_string(baud) + " " +
                    fixed(meanOf(d.result.stamps.silentMs, baud), 1) + " (" + std::to_string(due) +
                    "), answered " + fixed(meanOf(d.result.stamps.answeredMs, baud), 1) + ";";
        }
        line.pop_back();
        out << line << '\n';
    }

    return complete;
}

// The round trip table; false when a row failed.
bool printRoundTrips(std::ostream& out, const std::vector<RoundTripRow>& trips,
                     const std::vector<ReadRow>& reads) {
    bool complete = true;
    out << "\nround trip of one read (register 0 of gauge " << kPresent.front() << ", "
        << kRoundTripBaud << " baud)\n\n";
    std::vector<std::vector<std::string>> tripTable{{"transport", "reads", "median ms", "p99 ms"}};
    for (const RoundTripRow& t : trips) {
        if (!t.samples.failure.empty()) {
            tripTable.push_back({t.name, "-", "FAILED: " + t.samples.failure});
            complete = false;
            continue;
        }
        tripTable.push_back({t.name, std::to_string(t.samples.ms.size()),
                             fixed(measure::median(t.samples.ms), 3),
                             fixed(measure::percentile(t.samples.ms, 99), 3)});
    }
    for (const ReadRow& r : reads) {
        const std::string name =
            "zr4620d-cli " + (r.name.front() == '-' ? r.name : "read, " + r.name);
        if (!r.missing.empty()) {
            tripTable.push_back({name, "-", "n/a: " + r.missing});
            continue;
        }
        if (!r.series.failure.empty()) {
            tripTable.push_back({name, "-", "FAILED: " + r.series.failure});
            complete = false;
            continue;
        }
        tripTable.push_back({name, std::to_string(r.series.ms.size()),
                             fixed(measure::median(r.series.ms), 3),
                             fixed(measure::percentile(r.series.ms, 99), 3)});
    }
    printTable(out, tripTable);
    return complete;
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
    const Offer offer = offerOf(cli);

    char dirTemplate[] = "/tmp/zr4620d-line-bench.XXXXXX";
    if (!::mkdtemp(dirTemplate)) {
        std::fprintf(stderr, "zr4620d-line-bench: no temporary directory\n");
        return 1;
    }
    const std::string dir = dirTemplate;

    std::string addresses;
    for (int a : kPresent)
        addresses += (addresses.empty() ? "" : ",") + std::to_string(a);
    child::Background plainSim;
    child::Background slowSim;
    const std::string plain = simline::start(plainSim, sim, {"--address", addresses, "--quiet"});
    const std::string slow = simline::start(
        slowSim, sim, {"--address", addresses, "--latency", std::to_string(kLatencyMs), "--quiet"});
    if (plain.empty() || slow.empty()) {
        std::fprintf(stderr, "zr4620d-line-bench: the simulator %s gave no free pty\n",
                     sim.c_str());
        return 1;
    }

    // Behind ser2net, a simulator for each accepter: raw ones at each rate, one RFC 2217.
    Ser2netServer server;
    const std::string ser2net = Ser2netServer::program();
    std::string serverMissing;
    // One more raw accepter, without ser2net's chardelay, shows what that hold costs a read.
    std::array<child::Background, 6> netSims;
    static_assert(netSims.size() == 4 + 2);
    std::vector<Ser2netServer::Accepter> accepters;
    for (std::size_t i = 0; i < netSims.size(); ++i) {
        const std::string device =
            simline::start(netSims[i], sim, {"--address", addresses, "--quiet"});
        if (device.empty()) {
            serverMissing = "the simulator gave no free pty";
            break;
        }
        const bool rfc2217 = i == kBauds.size();
        const bool chardelay = i <= kBauds.size();
        accepters.push_back(
            {rfc2217, i < kBauds.size() ? kBauds[i] : kRoundTripBaud, device, chardelay, 0});
    }
    if (ser2net.empty())
        serverMissing = "ser2net is not installed (Debian: ser2net)";
    else if (serverMissing.empty() && !server.start(ser2net, dir, accepters))
        serverMissing = "ser2net did not start: " + server.error();

    std::vector<Way> ways{
        {"pty", [&](int) { return plain; }, 0, ""},
        {"pty, --latency " + std::to_string(kLatencyMs), [&](int) { return slow; }, kLatencyMs, ""},
        {"ser2net raw TCP",
         [&](int baud) { return "tcp://127.0.0.1:" + std::to_string(server.port(false, baud)); }, 0,
         !serverMissing.empty() ? serverMissing
         : offer.tcp            ? ""
                                : "the program takes no tcp:// port",
         true},
        {"ser2net RFC 2217",
         [&](int) {
             return "rfc2217://127.0.0.1:" + std::to_string(server.port(true, kRoundTripBaud));
         },
         0,
         !serverMissing.empty() ? serverMissing
         : offer.rfc2217        ? ""
                                : "the program takes no rfc2217:// port"},
    };

    std::vector<Done> done;
    for (const Way& way : ways)
        for (bool autoTimeout : {false, true}) {
            Done d{&way, autoTimeout, {}};
            if (!way.missing.empty())
                d.result.missing = way.missing;
            else if (autoTimeout && !offer.autoTimeout)
                d.result.missing = "the program has no --timeout auto";
            else {
                progress("scan over " + way.name + (autoTimeout ? ", --timeout auto" : "") + ", " +
                         std::to_string(sizes.scans) + " run(s)");
                d.result = timeScan(cli, way, autoTimeout, sizes.scans, sizes.addresses, dir);
            }
            done.push_back(std::move(d));
        }

    // mbpoll speaks RTU on a serial device only: the ptys, and raw TCP through socat's pty.
    const std::string mbpoll = child::findInPath("mbpoll");
    const std::string socat = child::findInPath("socat");
    std::vector<MbpollRow> mbpollRows{
        {"pty", {}, 0, false, ""},
        {"pty, --latency " + std::to_string(kLatencyMs), {}, kLatencyMs, false, ""},
        {"ser2net raw TCP, through socat's pty", {}, 0, true, serverMissing},
        {"ser2net RFC 2217",
         {},
         0,
         false,
         "socat relays bytes and speaks no telnet: mbpoll cannot set the rate over RFC 2217"},
    };
    if (socat.empty())
        mbpollRows[2].missing = "socat is not installed (Debian: socat)";
    for (MbpollRow& row : mbpollRows) {
        if (mbpoll.empty())
            row.missing = "mbpoll is not installed (Debian: mbpoll)";
        if (!row.missing.empty())
            continue;
        progress("mbpoll shell loop over " + row.name);
        if (row.throughSocat) {
            row.series =
                mbpollThroughSocat(mbpoll, socat, server, dir, sizes.addresses, sizes.mbpollRuns);
        } else {
            std::vector<cliruns::MbpollRate> rates;
            for (int baud : kBauds)
                rates.push_back({baud, row.latencyMs ? slow : plain, limits::cliTimeoutMs(baud)});
            row.series = cliruns::timeShell(cliruns::mbpollLoop(mbpoll, rates, sizes.addresses),
                                            sizes.mbpollRuns,
                                            std::to_string(kPresent.size() * kBauds.size()) + "\n");
        }
    }

    progress("round trips of one read");
    std::vector<RoundTripRow> trips{
        {"pty, the bench's own reads",
         roundtrip::overPty(plain, kPresent.front(), sizes.roundTrips)},
    };
    if (serverMissing.empty()) {
        trips.push_back({"ser2net raw TCP, the bench's own reads",
                         roundtrip::overTcp(server.port(false, kRoundTripBaud), kPresent.front(),
                                            sizes.roundTrips)});
        trips.push_back({"ser2net raw TCP, chardelay: false, the bench's own reads",
                         roundtrip::overTcp(server.port(false, kRoundTripBaud, false),
                                            kPresent.front(), sizes.roundTrips)});
        trips.push_back({"ser2net RFC 2217, the bench's own reads",
                         roundtrip::overRfc2217(server.port(true, kRoundTripBaud), kRoundTripBaud,
                                                kPresent.front(), sizes.roundTrips)});
    }
    // The same read as a user runs it, a process each, its start included.
    auto readThrough = [&](const std::string& port) {
        return cliruns::timeRuns({cli, "--port", port, "--baud", std::to_string(kRoundTripBaud),
                                  "--address", std::to_string(kPresent.front()), "read", "--count",
                                  "1"},
                                 sizes.reads, [](const std::string& out) { return !out.empty(); });
    };
    std::vector<ReadRow> reads{
        {"pty", readThrough(plain), ""},
        {"ser2net raw TCP", {}, ways[2].missing},
        {"ser2net RFC 2217", {}, ways[3].missing},
        {"--version (the process start alone)", {}, ""},
    };
    if (reads[1].missing.empty())
        reads[1].series = readThrough(ways[2].port(kRoundTripBaud));
    if (reads[2].missing.empty())
        reads[2].series = readThrough(ways[3].port(kRoundTripBaud));
    reads[3].series = cliruns::timeRuns({cli, "--version"}, sizes.reads * 2,
                                        [](const std::string& out) { return !out.empty(); });

    server.stop();
    plainSim.stop();
    slowSim.stop();
    for (child::Background& b : netSims)
        b.stop();
    ::unlink((dir + "/ser2net.yaml").c_str());
    ::unlink((dir + "/ser2net.log").c_str());
    ::rmdir(dir.c_str());

    std::cout << "zr4620d-line-bench" << (options.quick ? " --quick" : "") << ", " << started
              << ", " << measure::machineDescription() << "; " << offer.version << "\n\n";
    const bool scansComplete = printScans(std::cout, done, mbpollRows, sizes);
    const bool tripsComplete = printRoundTrips(std::cout, trips, reads);
    if (!serverMissing.empty())
        std::cout << "ser2net rows n/a: " << serverMissing << '\n';
    return scansComplete && tripsComplete ? 0 : 1;
}
