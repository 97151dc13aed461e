// zr4620d-sim: command line of the simulated rain gauge.
#include "core/files/record_file.h"
#include "core/signals/stop_signal_pipe.h"
#include "sim/gauge_model.h"
#include "sim/line.h"
#include "sim/pour_plan.h"
#include "sim/storm.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kHelp = R"(Usage: zr4620d-sim [options]

Plays a ZR4620D tipping-bucket rain gauge as a Modbus RTU slave (8N1).
By default it creates a pseudo-terminal and prints the path of its slave side
on the first line of standard output; a master opens that path.

Where it listens:
  --link PATH         also make a symbolic link PATH to the slave side (an
                      existing symbolic link is replaced, any other file is
                      left alone and the simulator refuses to start; a missing
                      directory is made); the link is removed when the
                      simulator ends
  --device DEV        serve a real serial port instead of a pseudo-terminal
  --baud N            baud rate of --device (default 19200); on a pseudo-terminal
                      the gauge's own rate: while the master's rate differs, its
                      replies arrive as a receiver at that rate reads them (noise)

The gauge:
  --address N[,N...]  bus address, 1 to 35 (default 1); several addresses play
                      several gauges on one line, each with its own registers (an
                      address read is answered by all of them: the replies collide)
  --count N           rain count at start, in 0.2 mm (default 0)
  --rain TIPS         the bucket tips TIPS times a minute by itself
  --upload MS         active upload: send a data frame every MS milliseconds
  --pour ML           a calibration pour of ML mL through a 200 mm funnel at
                      0.2 mm a tip: the tips start with the first data query (a
                      read from register 0) after start-up, the first one
                      interval after that read, spread evenly over the time the
                      water takes at --rate (a gauge that over-reads tips faster)
  --rate A[,B...]     the pour's intensity in mm/min (default 60); a list makes a
                      sequence of pours of ML each, one per rate: each starts at
                      the first data query after the one before has settled
  --settle S          a pour has settled S seconds after its last tip (default
                      12, above zr4620d-cli's own 10), or 3 of its tip intervals
                      when longer; keep it above the tool's --settle
  --error PCT         the gauge's own error in the pour: PCT % more tips (less
                      when negative), rounded to whole tips (default 0)
  --error-curve I:E[,I:E...]
                      the gauge's error E in % at intensity I in mm/min, e.g.
                      "0.5:+6,1:+2,2:0,4:-5": each pour gets the error at its
                      rate, linear between the points and held beyond them;
                      instead of --error
  --reset-after TIPS  the gauge resets (its count to 0) after TIPS tips of the
                      pours, once, as a power cut mid-pour would
  --ignore-coefficient
                      answer the coefficient write but keep the old value
  --storm T:I[,T:I...]
                      rain of intensity I mm/min (0 to 10000) at T seconds since
                      start, linear between the points, none before the first or
                      after the last, e.g. "0:0,5:600,15:2400,25:0"; the bucket
                      tips by --error-curve at each moment's intensity (not with
                      --pour)
  --truth FILE        with --storm: append the true rain as it falls to FILE,
                      "seconds,true_mm" rows every 0.1 s and at the storm's end

Faults (applied to every frame the gauge sends):
  --split             send each frame in 2 or 3 pieces, 5 ms apart
  --bad-crc P         probability 0..1 that a frame carries a broken CRC
  --drop P            probability 0..1 that a frame is not sent
  --delay MS          send every frame MS milliseconds late
  --garbage           send 1 to 4 random bytes 10 ms after each frame
  --seed N            seed of the fault generator (default 0)

A real line (slow gauges, USB adapters, long cables):
  --reply-delay MS    the gauge answers MS milliseconds after a request came
                      (uploads are not held)
  --latency MS        an adapter's latency timer: what comes from the line is held
                      and handed to the master in one chunk, MS milliseconds after
                      the chunk's first byte (FTDI adapters hold 16 ms by default)
  --echo              an adapter without echo suppression: the master reads back
                      every byte it sends, before any reply
  --noise PCT         PCT % (0 to 100) of the frames the gauge sends arrive with
                      one bit of one byte flipped (--seed repeats the choice)

Output:
  --quiet             no messages on stderr but errors
  --verbose           log every request and reply as hex on stderr
  --help              this text
  --version           the version

Registers read with function 3 (count 1 to 125):
  0      rain count, 0.2 mm per count; grows with --rain; wraps to 0 after 65534
  1      rain intensity, 0.2 mm per hour: --rain TIPS x 60, else 0
  2      supply voltage, 0.1 V: 120
  3, 4   65535 (not used)
  5      coefficient, default 500
  6      clear command, always reads 0
  7 ...  65535 (not used)

Registers written with function 6:
  0x0A05 coefficient (any value 0 to 65535)
  0x0A06 clear: any value sets the rain count to 0
  0x0B00 bus address, 1 to 35; the gauge answers only at the new address

Requests are 8 bytes: address, function, register hi, lo, count/value hi, lo,
CRC lo, CRC hi. A wrong CRC or another address gets no reply; a broadcast
(address 0) write is carried out by every gauge, without a reply. A request of
another length (functions 07, 0x10, 0x11, 0x17, 0x2B...) is framed by 20 ms of
silence and answered with exception 1.
Replies (CRC-16/MODBUS, low byte first):
  read       addr 03 2N  r hi r lo ...  crc lo crc hi     (5 + 2N bytes)
  write      the request itself (8 bytes), for 0x0A05 and 0x0A06
  address    old 06 0B new  crc lo crc hi                  (6 bytes)
  addr read  request to FA, function 25 (FA 25 02 00 00 01 99 FE):
             FA 25 02 addr 00  crc lo crc hi               (7 bytes)
  upload     addr 03 06 r0 hi r0 lo r1 hi r1 lo r2 hi r2 lo  crc lo crc hi
  exception  addr (fn | 80) code  crc lo crc hi            (5 bytes)
             code 1: any other function
             code 2: function 6 to another register; a read beyond 0xFFFF
             code 3: read count 0 or above 125; address outside 1 to 35
)";

constexpr long kMinBaud = 300;
constexpr long kMaxLineDelayMs = 60000;

bool parseLong(const char* text, long min, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool parseDouble(const char* text, double min, double max, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !(v >= min && v <= max))
        return false;
    out = v;
    return true;
}

// "1,5,7": distinct addresses in the order given.
bool parseAddresses(const char* text, std::vector<std::uint8_t>& out) {
    out.clear();
    std::string item;
    const std::string all = std::string(text) + ",";
    for (char c : all) {
        if (c != ',') {
            item += c;
            continue;
        }
        long n = 0;
        if (!parseLong(item.c_str(), sim::kMinAddress, sim::kMaxAddress, n))
            return false;
        for (std::uint8_t a : out)
            if (a == n)
                return false;
        out.push_back(static_cast<std::uint8_t>(n));
        item.clear();
    }
    return !out.empty();
}

int usageError(const char* message, const char* option) {
    std::fprintf(stderr, "zr4620d-sim: %s %s (see --help)\n", message, option);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    sim::LineOptions options;
    std::vector<std::uint8_t> addresses{sim::kDefaultAddress};
    long count = 0;
    double pourMl = 0.0;
    std::vector<double> pourRates{60.0};
    double pourError = 0.0;
    bool pourErrorGiven = false;
    std::optional<sim::GaugeErrorCurve> errorCurve;
    bool ignoreCoefficient = false;
    std::optional<sim::Storm> storm;
    std::string truthPath;

    std::set<std::string_view> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // The second value of an option would silently win over the first.
        if (arg.size() > 2 && arg.substr(0, 2) == "--" && !given.insert(arg).second) {
            std::fprintf(stderr, "zr4620d-sim: %s is given more than once (see --help)\n", argv[i]);
            return 2;
        }
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        long n = 0;
        double p = 0.0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("zr4620d-sim %s\n", ZR_VERSION);
            return 0;
        } else if (arg == "--split") {
            options.faults.split = true;
        } else if (arg == "--garbage") {
            options.faults.garbage = true;
        } else if (arg == "--quiet") {
            options.verbosity = 0;
        } else if (arg == "--ignore-coefficient") {
            ignoreCoefficient = true;
        } else if (arg == "--pour" || arg == "--error") {
            const char* v = value();
            const bool ok = v && (arg == "--error" ? parseDouble(v, -100.0, 1000.0, p)
                                                   : parseDouble(v, 1e-6, 1e6, p));
            if (!ok)
                return usageError("bad or missing number after", arg.data());
            (arg == "--pour" ? pourMl : pourError) = p;
            pourErrorGiven = pourErrorGiven || arg == "--error";
        } else if (arg == "--rate") {
            const char* v = value();
            const auto rates = v ? sim::parseRates(v) : std::nullopt;
            if (!rates)
                return usageError("bad or missing rates (mm/min above 0, with commas) after",
                                  arg.data());
            pourRates = *rates;
        } else if (arg == "--error-curve") {
            const char* v = value();
            errorCurve = v ? sim::GaugeErrorCurve::parse(v) : std::nullopt;
            if (!errorCurve)
                return usageError("bad or missing curve (I:E pairs, I rising above 0, E above "
                                  "-100) after",
                                  arg.data());
        } else if (arg == "--storm") {
            const char* v = value();
            storm = v ? sim::Storm::parse(v) : std::nullopt;
            if (!storm)
                return usageError("bad or missing storm (T:I pairs, T seconds rising from 0, I "
                                  "mm/min 0 to 10000) after",
                                  arg.data());
        } else if (arg == "--truth") {
            const char* v = value();
            if (!v || !*v)
                return usageError("missing path after", arg.data());
            truthPath = v;
        } else if (arg == "--settle") {
            const char* v = value();
            if (!v || !parseDouble(v, 0.0, 3600.0, p))
                return usageError("bad or missing number after", arg.data());
            options.pourSettle = std::chrono::milliseconds(std::llround(p * 1000));
        } else if (arg == "--verbose") {
            options.verbosity = 2;
        } else if (arg == "--link" || arg == "--device") {
            const char* v = value();
            if (!v || !*v)
                return usageError("missing path after", arg.data());
            (arg == "--link" ? options.link : options.device) = v;
        } else if (arg == "--address") {
            const char* v = value();
            if (!v || !parseAddresses(v, addresses))
                return usageError("bad or missing address list after", arg.data());
        } else if (arg == "--baud" || arg == "--count" || arg == "--upload" || arg == "--delay" ||
                   arg == "--seed" || arg == "--reset-after") {
            const char* v = value();
            const long max = arg == "--count" ? 65534 : arg == "--seed" ? 0xFFFFFFFFL : 10000000;
            // Below 300 baud no master runs, and a reply read at another rate is a long
            // computation per bit.
            const long min = arg == "--baud" ? kMinBaud : 0;
            if (!v || !parseLong(v, min, max, n))
                return usageError(arg == "--baud"
                                      ? "bad or missing baud rate (300 to 10000000) after"
                                      : "bad or missing number after",
                                  arg.data());
            if (arg == "--baud") {
                options.baud = static_cast<int>(n);
                options.checkRate = true;
            } else if (arg == "--count")
                count = n;
            else if (arg == "--upload")
                options.uploadMs = static_cast<int>(n);
            else if (arg == "--reset-after")
                options.resetAfterTips = n;
            else if (arg == "--delay")
                options.faults.delayMs = static_cast<int>(n);
            else
                options.faults.seed = static_cast<std::uint32_t>(n);
        } else if (arg == "--rain" || arg == "--bad-crc" || arg == "--drop") {
            const char* v = value();
            const double max = arg == "--rain" ? 60000.0 : 1.0;
            if (!v || !parseDouble(v, 0.0, max, p))
                return usageError("bad or missing number after", arg.data());
            (arg == "--rain"   ? options.tipsPerMinute
             : arg == "--drop" ? options.faults.drop
                               : options.faults.badCrc) = p;
        } else if (arg == "--echo") {
            options.echo = true;
        } else if (arg == "--latency" || arg == "--reply-delay") {
            const char* v = value();
            if (!v || !parseLong(v, 0, kMaxLineDelayMs, n))
                return usageError("bad or missing number of ms (0 to 60000) after", arg.data());
            (arg == "--latency" ? options.latencyMs : options.replyDelayMs) = static_cast<int>(n);
        } else if (arg == "--noise") {
            const char* v = value();
            if (!v || !parseDouble(v, 0.0, 100.0, p))
                return usageError("bad or missing percentage (0 to 100) after", arg.data());
            options.faults.noise = p / 100.0;
        } else {
            return usageError("unknown option", argv[i]);
        }
    }

    if (pourErrorGiven && errorCurve)
        return usageError("give --error or --error-curve, not both:", "--error-curve");
    if (storm && pourMl > 0)
        return usageError("give --storm or --pour, not both:", "--storm");
    if (!truthPath.empty() && !storm)
        return usageError("--truth needs", "--storm");
    std::unique_ptr<RecordFile> truth;
    if (!truthPath.empty()) {
        std::string reason;
        truth = RecordFile::open(truthPath, headerWhenEmpty("seconds,true_mm\n"), {}, reason);
        if (!truth) {
            std::fprintf(stderr, "zr4620d-sim: --truth %s: %s\n", truthPath.c_str(),
                         reason.c_str());
            return 1;
        }
    }
    if (pourMl > 0)
        options.pours = sim::planPours(pourMl, pourRates, pourError, errorCurve);
    const double perHour = options.tipsPerMinute * 60.0;
    std::vector<sim::GaugeModel> models;
    for (std::uint8_t address : addresses) {
        sim::GaugeModel& model = models.emplace_back(address);
        model.setRainCount(static_cast<std::uint16_t>(count));
        model.setIntensity(static_cast<std::uint16_t>(perHour > 65534.0 ? 65534.0 : perHour));
        model.setIgnoresCoefficient(ignoreCoefficient);
    }
    sim::GaugeBus gauges(std::move(models));

    // A stop ends Line::run() through the pipe, so that the link is removed on the way out;
    // a master that left or a full disk is an error to report, not death.
    ignoreWriteSignals();
    if (!installStopSignalPipe()) {
        std::perror("zr4620d-sim: signals");
        return 1;
    }
    const int verbosity = options.verbosity;
    sim::Line line(gauges, std::move(options));
    if (storm)
        line.playStorm(sim::StormGauge(*storm, errorCurve), std::move(truth));
    if (!line.open())
        return 1;
    // The first line is what scripts and tests wait for: flush it at once.
    std::printf("%s\n", line.path().c_str());
    std::fflush(stdout);
    if (verbosity >= 1)
        for (const sim::GaugeModel& gauge : gauges.gauges())
            std::fprintf(stderr, "zr4620d-sim: gauge at address %d on %s\n", gauge.address(),
                         line.path().c_str());
    return line.run();
}
