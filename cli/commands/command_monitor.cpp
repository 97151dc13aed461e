// monitor: the gauges of --addresses read every --every around the clock, each reading a
// record kept in the spool and delivered from there to JSON Lines, InfluxDB lines or MQTT.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/monitor/station_monitor.h"
#include "cli/option_rules.h"
#include "cli/output/translate.h"
#include "core/files/record_file.h"
#include "core/protocol/protocol.h"

#ifdef ZR_HAVE_MQTT
#include "cli/monitor/mqtt_publisher.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::chrono::milliseconds kPumpEvery{100};
// While records wait for acknowledgements, the next ones go as soon as the broker takes them.
constexpr std::chrono::milliseconds kPumpBacklogEvery{5};
constexpr std::chrono::milliseconds kStopDeadline{2000};
// The delivered mark on disk lags by at most this: a repeat after a crash, never a loss.
constexpr std::chrono::milliseconds kSaveMarkEvery{1000};

std::int64_t wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string hostName() {
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    return GetComputerNameA(name, &size) ? std::string(name, size) : "station";
#else
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || !*name)
        return "station";
    return name;
#endif
}

// The gauges as the link reads them; a lost line stays lost until the command reopens it.
class LinkGauges : public GaugeSource {
public:
    explicit LinkGauges(GaugeLink& link) : m_link(link) {}
    bool portGone = false;

    GaugeAnswer read(int address) override {
        if (portGone)
            return {MonitorRecord::Status::PortLost, std::nullopt, {}};
        const Outcome o = m_link.exchange(dataQuery(static_cast<std::uint8_t>(address), 3, 0, 1));
        switch (o.result) {
        case Outcome::Result::Reply: {
            const auto count = o.reading.rainCount();
            if (!count || *count == kNoValue)
                return {MonitorRecord::Status::Invalid, std::nullopt, "no rain count (65535)"};
            return {MonitorRecord::Status::Ok, count, {}};
        }
        case Outcome::Result::NoReply:
            return {MonitorRecord::Status::Timeout, std::nullopt, {}};
        case Outcome::Result::Invalid:
        case Outcome::Result::Exception:
            return {MonitorRecord::Status::Invalid, std::nullopt, describeOutcome(o)};
        case Outcome::Result::LineFailed:
            portGone = true;
            return {MonitorRecord::Status::PortLost, std::nullopt, {}};
        case Outcome::Result::Interrupted:
            return {MonitorRecord::Status::Timeout, std::nullopt, {}, true};
        }
        return {MonitorRecord::Status::Invalid, std::nullopt, "unknown outcome"};
    }

private:
    GaugeLink& m_link;
};

class StreamLines : public LineSink {
public:
    explicit StreamLines(std::FILE* stream) : m_stream(stream) {}
    bool write(const std::string& line) override {
        const std::string text = line + '\n';
        if (std::fwrite(text.data(), 1, text.size(), m_stream) != text.size() ||
            std::fflush(m_stream) != 0) {
            m_error = std::strerror(errno);
            std::clearerr(m_stream);
            return false;
        }
        return true;
    }
    std::string lastError() const override { return m_error; }

private:
    std::FILE* m_stream;
    std::string m_error;
};

// --jsonl: through the record writer (appended whole, no links, no FIFOs). A failed write
// closes the file; the next record opens it again, so that the spool's records follow once
// the disk takes them.
class FileLines : public LineSink {
public:
    explicit FileLines(std::string path) : m_path(std::move(path)) {}
    bool open() {
        m_file = RecordFile::open(
            m_path, [](std::string_view) { return RecordStart{}; }, {}, m_error);
        return m_file != nullptr;
    }
    bool write(const std::string& line) override {
        if (!m_file && !open())
            return false;
        std::string reason;
        if (m_file->append(line + "\n", reason) == RecordAppend::Written)
            return true;
        if (!reason.empty())
            m_error = reason;
        m_file.reset();
        return false;
    }
    std::string lastError() const override { return m_error; }

private:
    std::string m_path;
    std::unique_ptr<RecordFile> m_file;
    std::string m_error;
};

#ifdef ZR_HAVE_MQTT
// The password from the environment or the first line of a file, never from the command line.
std::optional<std::string> mqttPassword(const MonitorOptions& m, std::string& problem) {
    if (!m.mqttPasswordFile.empty()) {
        std::ifstream in(m.mqttPasswordFile, std::ios::binary);
        std::string line;
        if (!in || !std::getline(in, line)) {
            problem = tr("--mqtt-password-file %1: cannot read it", {m.mqttPasswordFile});
            return std::nullopt;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    if (const char* env = std::getenv("ZR4620D_MQTT_PASSWORD"))
        return std::string(env);
    return std::nullopt;
}
#endif

// The value as typed, then the rule: CLI11 puts the option's name in front.
std::string refused(const std::string& text, const std::string& rule) {
    return (text.empty() ? "''" : text) + ": " + rule;
}

CLI::Validator periodRule() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const auto ms = parsePeriodMs(text);
            if (!ms || *ms < 50 || *ms > 86'400'000)
                return refused(text, tr("a period is 50ms to 24h, as 500ms, 10s, 5m or 1h"));
            text = std::to_string(*ms);
            return {};
        },
        "", "period");
}

CLI::Validator sizeRule() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const auto bytes = parseByteSize(text);
            if (!bytes || *bytes < (64u << 10))
                return refused(text, tr("a spool size is at least 64k, as 512M or 1G"));
            text = std::to_string(*bytes);
            return {};
        },
        "", "size");
}

// --addresses of gauges that exist: 1 to 247, each once.
CLI::Validator gaugeAddresses() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const char* rule = "the addresses are 1 to 247 with commas, each once (1,5,7)";
            std::set<long> seen;
            std::string plain;
            std::size_t from = 0;
            while (from <= text.size()) {
                const std::size_t comma = std::min(text.find(',', from), text.size());
                const auto n = option_rules::wholeNumber(text.substr(from, comma - from));
                if (!n || *n < 1 || *n > 247 || !seen.insert(*n).second)
                    return refused(text, rule);
                plain += (plain.empty() ? "" : ",") + std::to_string(*n);
                from = comma + 1;
            }
            text = plain;
            return {};
        },
        "", "address list");
}

} // namespace

void declareMonitor(CLI::App& command, Options& o) {
    MonitorOptions& m = o.monitor;
    command
        .add_option_function<std::string>(
            "--addresses",
            [&m](const std::string& list) {
                m.addresses.clear();
                std::size_t from = 0;
                while (from <= list.size()) {
                    const std::size_t comma = std::min(list.find(',', from), list.size());
                    m.addresses.push_back(std::stoi(list.substr(from, comma - from)));
                    from = comma + 1;
                }
            },
            tr("the gauges to read, in turn (1,5,7)"))
        ->type_name("A,B,...")
        ->required()
        ->transform(gaugeAddresses());
    command.add_option("--every", m.periodMs, tr("the period: 500ms, 10s, 5m, 1h (default 10s)"))
        ->type_name("PERIOD")
        ->transform(periodRule());
    command
        .add_option("--station", m.station,
                    tr("the station's name in every record (default the host name)"))
        ->type_name("NAME")
        ->check(option_rules::notEmpty(tr("a station has a name")));
    command.add_option("--jsonl", m.jsonl, tr("append the records to FILE instead of stdout"))
        ->type_name("FILE")
        ->check(option_rules::notEmpty(tr("a file has a name")));
    command
        .add_option_function<std::string>(
            "--format", [&m](const std::string& format) { m.influx = format == "influx"; },
            tr("jsonl (default) or influx: the InfluxDB line protocol"))
        ->type_name("FORMAT")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text == "jsonl" || text == "influx"
                           ? ""
                           : refused(text, tr("a format is jsonl or influx"));
            },
            "", "format"));
    command
        .add_option("--mqtt", m.mqtt, tr("publish to mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://"))
        ->type_name("URL")
        ->check(option_rules::notEmpty(tr("a broker has an address")))
#ifndef ZR_HAVE_MQTT
        // Refused with the other option errors, before the port is opened.
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return refused(text, tr("this build has no MQTT; pipe the JSON lines to "
                                        "mosquitto_pub -l instead"));
            },
            "", "mqtt"))
#endif
        ;
    command
        .add_option("--mqtt-cafile", m.mqttCaFile,
                    tr("the authority that signed the broker's certificate (mqtts)"))
        ->type_name("FILE")
        ->check(option_rules::notEmpty(tr("a file has a name")));
    command
        .add_option("--mqtt-password-file", m.mqttPasswordFile,
                    tr("the broker password, first line of FILE (or ZR4620D_MQTT_PASSWORD)"))
        ->type_name("FILE")
        ->check(option_rules::notEmpty(tr("a file has a name")));
    command
        .add_option("--spool", m.spool,
                    tr("the spool directory (default ~/.local/state/zr4620d/spool)"))
        ->type_name("DIR")
        ->check(option_rules::notEmpty(tr("a directory has a name")));
    command.add_option("--spool-max", m.spoolMax, tr("the spool's bound (default 1G)"))
        ->type_name("SIZE")
        ->transform(sizeRule());
}

int runMonitor(CommandRun& run) {
    const MonitorOptions& m = run.options.monitor;
    const std::string station = m.station.empty() ? hostName() : m.station;

    // Everything the command line says is checked before anything is sent or kept.
    const std::int64_t shortest = shortestRoundMs(m.addresses.size(), run.link.baud());
    if (m.periodMs < shortest) {
        run.out.note(tr("--every %1ms: %2 gauge(s) need at least %3 ms a round at %4 baud",
                        {std::to_string(m.periodMs), std::to_string(m.addresses.size()),
                         std::to_string(shortest), std::to_string(run.link.baud())}));
        return exit_status::kUsage;
    }
    std::optional<MqttTarget> target;
#ifdef ZR_HAVE_MQTT
    // Without MQTT in the build, --mqtt was refused with the other options.
    if (!m.mqtt.empty()) {
        auto parsed = parseMqttTarget(m.mqtt);
        if (auto* problem = std::get_if<std::string>(&parsed)) {
            // The address is not repeated: it may hold what should not be shown.
            run.out.note(tr("--mqtt: %1", {*problem}));
            return exit_status::kUsage;
        }
        target = std::get<MqttTarget>(parsed);
        const MqttExtras extras{std::getenv("ZR4620D_MQTT_PASSWORD") != nullptr,
                                !m.mqttPasswordFile.empty(), !m.mqttCaFile.empty()};
        if (const std::string problem = mqttUseProblem(*target, station, extras);
            !problem.empty()) {
            run.out.note(problem);
            return exit_status::kUsage;
        }
    }
#endif
    const std::string spoolDir = m.spool.empty() ? defaultSpoolDir() : m.spool;
    if (spoolDir.empty()) {
        run.out.note(tr("no spool directory: give --spool DIR"));
        return exit_status::kUsage;
    }
    auto opened = Spool::open(spoolDir, m.spoolMax);
    if (auto* problem = std::get_if<std::string>(&opened)) {
        run.out.note(tr("--spool %1", {*problem}));
        return exit_status::kUsage;
    }
    Spool& spool = *std::get<std::unique_ptr<Spool>>(opened);

    std::unique_ptr<LineSink> lines;
    if (!m.jsonl.empty()) {
        auto file = std::make_unique<FileLines>(m.jsonl);
        if (!file->open()) {
            run.out.note(tr("--jsonl %1: %2", {m.jsonl, file->lastError()}));
            return exit_status::kUsage;
        }
        lines = std::move(file);
    } else if (!target) {
        lines = std::make_unique<StreamLines>(stdout);
    }

    MessageChannel* channel = nullptr;
#ifdef ZR_HAVE_MQTT
    std::unique_ptr<MqttPublisher> publisher;
    if (target) {
        std::string problem;
        MqttPublisher::Settings s{*target, station, mqttPassword(m, problem), m.mqttCaFile, 30};
        if (!problem.empty()) {
            run.out.note(problem);
            return exit_status::kUsage;
        }
        publisher = std::make_unique<MqttPublisher>(std::move(s));
        if (!publisher->start(problem)) {
            run.out.note(tr("--mqtt: %1", {problem}));
            return exit_status::kUsage;
        }
        channel = publisher.get();
    }
#endif

    LinkGauges gauges(run.link);
    StationMonitor::Settings settings{station, m.addresses,
                                      m.influx ? LineFormat::Influx : LineFormat::Json, target};
    StationMonitor monitor(settings, gauges, spool, lines.get(), channel, wallMs,
                           [&run](const std::string& w) { run.out.note(w); });
    if (spool.undelivered() > 0)
        run.out.note(
            tr("spool: %1 record(s) from before go first", {std::to_string(spool.undelivered())}));

    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    auto nextReopen = Clock::now();
    auto nextSave = Clock::now() + kSaveMarkEvery;
    bool lostSaid = false;
    while (!interrupted()) {
        monitor.readAll();
        if (gauges.portGone && !lostSaid) {
            run.out.note(tr("%1: the line is lost; trying again every 2 s", {run.portName}));
            lostSaid = true;
        }
        next += std::chrono::milliseconds(m.periodMs);
        // A round that overran its period is not made up: the next starts on the next tick.
        if (next < Clock::now())
            next = Clock::now();
        while (!interrupted() && Clock::now() < next) {
#ifdef ZR_HAVE_MQTT
            if (publisher)
                if (const auto problem = publisher->takeProblem())
                    run.out.note(tr("mqtt: %1", {*problem}));
#endif
            monitor.pump();
#ifdef ZR_HAVE_MQTT
            if (publisher)
                publisher->setWaiting(spool.undelivered() > 0);
#endif
            if (Clock::now() >= nextSave) {
                nextSave = Clock::now() + kSaveMarkEvery;
                if (!spool.saveDelivered())
                    run.out.note(tr("spool: the delivered mark: %1", {spool.lastError()}));
            }
            if (gauges.portGone && Clock::now() >= nextReopen) {
                nextReopen = Clock::now() + kReopenEvery;
                if (reopenLost(run)) {
                    gauges.portGone = false;
                    lostSaid = false;
                    run.out.note(tr("%1: the line is back", {run.portName}));
                }
            }
            const auto step = channel && channel->connected() && spool.undelivered() > 0
                                  ? kPumpBacklogEvery
                                  : kPumpEvery;
            auto until = std::min(next, Clock::now() + step);
#ifdef ZR_HAVE_MQTT
            // With the broker away nothing changes before its next attempt: no polling.
            if (publisher && !publisher->connected())
                until = std::min(next, std::max(until, publisher->quietUntil()));
            if (gauges.portGone)
                until = std::min(until, nextReopen);
#endif
            if (gauges.portGone)
                waitUnlessStopped(until);
            else
                run.link.idleUntil(until);
        }
    }
    // A stop is the end of a service's run, not a failure: what is in hand goes out first.
    monitor.pump();
#ifdef ZR_HAVE_MQTT
    if (publisher) {
        const auto until = Clock::now() + kStopDeadline;
        while (spool.undelivered() > 0 && publisher->connected() && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            monitor.pump();
        }
        publisher->stop(kStopDeadline);
    }
#endif
    (void)spool.saveDelivered();
    if (spool.undelivered() > 0)
        run.out.note(tr("stopped: %1 record(s) wait in the spool for the next start",
                        {std::to_string(spool.undelivered())}));
    if (monitor.dropped() > 0)
        run.out.note(tr("stopped: %1 record(s) could not be kept in the spool",
                        {std::to_string(monitor.dropped())}));
    return exit_status::kDone;
}
