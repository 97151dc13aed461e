// monitor: the gauges of --addresses read every --every around the clock, each reading a
// record kept in the spool and delivered from there to JSON Lines, InfluxDB lines or MQTT,
// and to the archive.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/monitor/file_lines.h"
#include "cli/monitor/http_address.h"
#include "cli/monitor/link_gauges.h"
#include "cli/monitor/shared_status.h"
#include "cli/monitor/station_monitor.h"
#include "cli/monitor/status_board.h"
#include "cli/monitor/stream_lines.h"
#include "cli/option_rules.h"
#include "cli/output/correction_curve_file.h"
#include "cli/output/translate.h"

#ifdef ZR_HAVE_MQTT
#include "cli/monitor/mqtt_publisher.h"
#endif
#ifdef ZR_HAVE_HTTP
#include "cli/monitor/status_server.h"
#endif
#ifdef ZR_HAVE_ARCHIVE
#include "cli/monitor/archive.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

#ifdef ZR_HAVE_HTTP
#include <sys/stat.h>
#endif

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

CLI::Validator httpAddressRule() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
#ifndef ZR_HAVE_HTTP
            // Refused with the other option errors, before the port is opened.
            return refused(text, tr("this build has no live page; read the JSON lines instead"));
#else
            const auto parsed = parseHttpAddress(text);
            if (const auto* problem = std::get_if<std::string>(&parsed))
                return refused(text, tr(problem->c_str()));
            return {};
#endif
        },
        "", "address");
}

#ifdef ZR_HAVE_HTTP
// The archive's size on disk with its write-ahead log; none when it is not there (yet).
std::optional<std::uint64_t> archiveBytes(const std::string& path) {
    if (path.empty())
        return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    std::uint64_t bytes = static_cast<std::uint64_t>(st.st_size);
    if (::stat((path + "-wal").c_str(), &st) == 0)
        bytes += static_cast<std::uint64_t>(st.st_size);
    return bytes;
}
#endif

#ifdef ZR_HAVE_ARCHIVE
// The archive as the round's record store.
class ArchiveStore : public RecordStore {
public:
    explicit ArchiveStore(Archive& archive) : m_archive(archive) {}
    bool add(std::span<const std::string> lines, std::string& reason) override {
        return m_archive.add(lines, reason);
    }

private:
    Archive& m_archive;
};
#endif

// The archive the run keeps: --archive, else beside the spool; empty for none.
std::string archivePath(const MonitorOptions& m) {
#ifdef ZR_HAVE_ARCHIVE
    if (m.noArchive)
        return {};
    if (!m.archive.empty())
        return m.archive;
    const std::string spoolDir = m.spool.empty() ? defaultSpoolDir() : m.spool;
    return spoolDir.empty() ? std::string() : defaultArchivePath(spoolDir);
#else
    // Without SQLite in the build, --archive was refused with the other options.
    (void)m;
    return {};
#endif
}

#if defined(ZR_HAVE_ARCHIVE) && defined(ZR_HAVE_HTTP)
// What the archive holds of today and the last hour, for the page: a restart at noon must not
// show the morning's rain as none. The part of the day before the last hour comes as one
// total a gauge; the last hour reading by reading, for its minutes.
void recallToday(StatusBoard& board, const Archive& archive, const std::string& station,
                 std::int64_t nowMs) {
    constexpr std::int64_t kHourMs = 3'600'000;
    const std::int64_t dayStart = localDayStartMs(nowMs);
    const std::int64_t hourStart = nowMs - kHourMs;
    if (dayStart < hourStart) {
        Archive::Filter before;
        before.fromMs = dayStart;
        before.toMs = hourStart;
        for (const Archive::Total& t : archive.totals(Archive::Period::Day, before))
            if (t.station == station)
                board.recall(t.address, dayStart, static_cast<std::uint32_t>(t.tips),
                             t.readings > 0);
    }
    Archive::Filter hour;
    hour.fromMs = hourStart;
    hour.limit = 1'000'000;
    for (const Archive::Reading& r : archive.readings(hour))
        if (r.station == station)
            board.recall(r.address, r.timeMs, r.tips, r.status == "ok" && r.count.has_value());
}
#endif

} // namespace

int checkMonitorFiles(const Options& o, Printer& out) {
#ifdef ZR_HAVE_ARCHIVE
    // An archive that is there already must be one this program writes, and no other
    // monitor's. One that is not there yet is made with the spool, after the line opens.
    const std::string path = archivePath(o.monitor);
    if (!path.empty() && std::filesystem::exists(std::filesystem::symlink_status(path))) {
        auto opened = Archive::open(path, Archive::Mode::Write);
        if (auto* problem = std::get_if<std::string>(&opened)) {
            out.note(tr("--archive %1: %2", {path, *problem}));
            return exit_status::kUsage;
        }
    }
#else
    (void)o;
    (void)out;
#endif
    return exit_status::kDone;
}

void declareMonitor(CLI::App& command, Options& o) {
    MonitorOptions& m = o.monitor;
    command
        .add_option_function<std::string>(
            "--addresses",
            [&m](const std::string& list) {
                m.addresses = *option_rules::parseAddresses(list, option_rules::kLastGaugeAddress);
            },
            tr("the gauges to read, in turn (1-5,7)"))
        ->type_name("A,B-C,...")
        ->required()
        ->check(option_rules::addresses(option_rules::kLastGaugeAddress));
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
    CLI::Option* archive =
        command
            .add_option("--archive", m.archive,
                        tr("keep every reading once in the SQLite archive FILE (default "
                           "archive.db beside the spool's directory)"))
            ->type_name("FILE")
            ->check(option_rules::notEmpty(tr("a file has a name")))
#ifndef ZR_HAVE_ARCHIVE
            // Refused with the other option errors, before the port is opened.
            ->check(CLI::Validator(
                [](std::string& text) -> std::string {
                    return refused(text, tr("this build has no archive (SQLite); the records "
                                            "go to the spool and its outputs only"));
                },
                "", "archive"))
#endif
        ;
    command.add_flag("--no-archive", m.noArchive, tr("keep no archive"))->excludes(archive);
    command
        .add_option_function<std::vector<std::string>>(
            "--correction",
            [&m](const std::vector<std::string>& items) {
                for (const std::string& item : items)
                    m.corrections.push_back(*parseCorrection(item));
            },
            tr("correct the rain of gauge A by its calibration (calibrate's --certificate-data)"))
        ->type_name("A=FILE,...")
        ->delimiter(',')
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return parseCorrection(text) ? std::string()
                                             : tr("%1: ADDRESS=FILE, the address 1 to 247", {text});
            },
            ""));
    CLI::Option* http =
        command
            .add_option("--http", m.http,
                        tr("serve the live page and /metrics on HOST:PORT (the loopback, or "
                           "elsewhere with --http-token-file)"))
            ->type_name("HOST:PORT")
            ->check(httpAddressRule());
    command
        .add_option("--http-token-file", m.httpTokenFile,
                    tr("every request to the page needs the token, first line of FILE (mode 600)"))
        ->type_name("FILE")
        ->check(option_rules::notEmpty(tr("a file has a name")))
        ->needs(http);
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
    if (const std::string problem = stationProblem(station, m.influx); !problem.empty()) {
        run.out.note(tr("--station %1: %2", {station, problem}));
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
    // Every curve is read and checked before the line is used: a correction that cannot be
    // applied is a wrong command line, not a station that runs uncorrected.
    std::map<int, CorrectionCurve> corrections;
    for (const auto& [address, file] : m.corrections) {
        const std::string item = std::to_string(address) + "=" + file;
        if (std::find(m.addresses.begin(), m.addresses.end(), address) == m.addresses.end()) {
            run.out.note(tr("--correction %1: address %2 is not one of --addresses",
                            {item, std::to_string(address)}));
            return exit_status::kUsage;
        }
        if (corrections.count(address)) {
            run.out.note(tr("--correction %1: address %2 has a curve already",
                            {item, std::to_string(address)}));
            return exit_status::kUsage;
        }
        auto curve = readCorrectionCurve(file);
        if (auto* problem = std::get_if<std::string>(&curve)) {
            run.out.note(tr("--correction %1: %2", {item, *problem}));
            return exit_status::kUsage;
        }
        corrections[address] = std::get<CorrectionCurve>(curve);
    }
#ifdef ZR_HAVE_HTTP
    // Without the page in the build, --http was refused with the other options.
    std::optional<StatusServer::Settings> page;
    if (!m.http.empty()) {
        StatusServer::Settings s;
        s.address = std::get<HttpAddress>(parseHttpAddress(m.http));
        if (!m.httpTokenFile.empty()) {
            TokenFile file = readTokenFile(m.httpTokenFile);
            if (!file.token) {
                run.out.note(
                    tr("--http-token-file %1: %2", {m.httpTokenFile, tr(file.problem.c_str())}));
                return exit_status::kUsage;
            }
            s.token = file.token;
        }
        if (listenProblem(s.address, s.token.has_value())) {
            run.out.note(tr("--http %1: not the loopback, and the page shows the station to "
                            "whoever reaches it; give --http-token-file to guard it",
                            {m.http}));
            return exit_status::kUsage;
        }
        s.archivePath = archivePath(m);
        page = std::move(s);
    }
#endif
    const std::string spoolDir = m.spool.empty() ? defaultSpoolDir() : m.spool;
    if (spoolDir.empty()) {
        run.out.note(tr("no spool directory: give --spool DIR"));
        return exit_status::kUsage;
    }
    const std::string archiveFile = archivePath(m);
    auto opened =
        Spool::open(spoolDir, m.spoolMax, Spool::kCompactBytes,
                    StationMonitor::spoolOutputs(!m.jsonl.empty() || !target, target.has_value(),
                                                 !archiveFile.empty()));
    if (auto* problem = std::get_if<std::string>(&opened)) {
        run.out.note(tr("--spool %1", {*problem}));
        return exit_status::kUsage;
    }
    Spool& spool = *std::get<std::unique_ptr<Spool>>(opened);
    MessageChannel* channel = nullptr;
#ifdef ZR_HAVE_HTTP
    // The page's view of the station, made by this loop after each gauge and whenever the
    // broker or the spool's backlog changes; the page's threads only ever read a copy.
    StatusBoard board(station, m.addresses, localDayStartMs);
    SharedStatus shared;
    std::optional<bool> shownBroker;
    std::uint64_t shownBacklog = 0;
    const auto publish = [&] {
        StationStatus s = board.status(wallMs());
        if (channel)
            s.brokerConnected = channel->connected();
        s.spoolBacklog = spool.backlog();
        s.archiveBytes = archiveBytes(archiveFile);
        shownBroker = s.brokerConnected;
        shownBacklog = s.spoolBacklog;
        shared.publish(std::move(s));
    };
    const auto publishIfChanged = [&] {
        if ((channel ? std::optional<bool>(channel->connected()) : std::nullopt) != shownBroker ||
            spool.backlog() != shownBacklog)
            publish();
    };
    std::unique_ptr<StatusServer> server;
    if (page) {
        publish();
        auto started = StatusServer::start(*page, [&shared] {
            // The age of a reading is reckoned when it is asked for, not when it was made.
            StationStatus s = shared.latest();
            s.nowMs = wallMs();
            return s;
        });
        if (auto* problem = std::get_if<std::string>(&started)) {
            run.out.note(tr("--http %1: %2", {m.http, *problem}));
            return exit_status::kUsage;
        }
        server = std::move(std::get<std::unique_ptr<StatusServer>>(started));
    }
#endif

    RecordStore* store = nullptr;
#ifdef ZR_HAVE_ARCHIVE
    std::unique_ptr<Archive> archive;
    std::unique_ptr<ArchiveStore> archiveStore;
    if (!archiveFile.empty()) {
        auto made = Archive::open(archiveFile, Archive::Mode::Write);
        if (auto* problem = std::get_if<std::string>(&made)) {
            run.out.note(tr("--archive %1: %2", {archiveFile, *problem}));
            return exit_status::kUsage;
        }
        archive = std::move(std::get<std::unique_ptr<Archive>>(made));
        // A spool made anew numbers from 1 again: its records would be taken for the
        // archive's own of the same seq and left out, without a word.
        if (const std::uint64_t last = archive->lastSeq(station); last >= spool.nextSeq()) {
            run.out.note(
                tr("--archive %1: it holds seq up to %2 of station %3, and the spool "
                   "goes on from %4 (a spool made anew?); give another --archive, "
                   "--spool or --station",
                   {archiveFile, std::to_string(last), station, std::to_string(spool.nextSeq())}));
            return exit_status::kUsage;
        }
        archiveStore = std::make_unique<ArchiveStore>(*archive);
        store = archiveStore.get();
#ifdef ZR_HAVE_HTTP
        if (server) {
            recallToday(board, *archive, station, wallMs());
            publish();
        }
#endif
    }
#endif

    std::unique_ptr<LineSink> lines;
    if (!m.jsonl.empty()) {
        auto file = std::make_unique<FileLines>(m.jsonl);
        if (!file->open()) {
            run.out.note(tr("--jsonl %1: %2", {m.jsonl, file->lastError()}));
            return exit_status::kUsage;
        }
        lines = std::move(file);
    } else if (!target) {
        // Straight to descriptor 1, past stdio's buffer: a stalled reader is found by
        // its deadline, not in a blocked fflush.
        lines = std::make_unique<StreamLines>(1, interruptWakeFd());
    }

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

    LinkGauges gauges(
        run.link, [&run] { return reopenLost(run); }, kReopenEvery,
        [&run](bool lost) {
            run.out.note(lost ? tr("%1: the line is lost; trying again every 2 s", {run.portName})
                              : tr("%1: the line is back", {run.portName}));
        });
    StationMonitor::Settings settings{station, m.addresses,
                                      m.influx ? LineFormat::Influx : LineFormat::Json, target,
                                      corrections};
    StationMonitor monitor(
        settings, gauges, spool, lines.get(), channel, wallMs,
        [&run](const std::string& w) { run.out.note(w); }, store);
#ifdef ZR_HAVE_HTTP
    if (server)
        monitor.setObserver([&](const MonitorRecord& record) {
            board.note(record);
            publish();
        });
#endif
    if (spool.backlog() > 0)
        run.out.note(
            tr("spool: %1 record(s) from before go first", {std::to_string(spool.backlog())}));

    // What waits for the broker alone (its mark is the spool's first): an archive that
    // cannot take its records for a while must not make the loop poll the broker.
    const auto brokerWaits = [&spool] { return spool.undelivered(0) > 0; };
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    while (!interrupted()) {
        monitor.readAll();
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
                publisher->setWaiting(brokerWaits());
#endif
            (void)gauges.reopenIfDue();
#ifdef ZR_HAVE_HTTP
            if (server)
                publishIfChanged();
#endif
            const auto step =
                channel && channel->connected() && brokerWaits() ? kPumpBacklogEvery : kPumpEvery;
            auto until = std::min(next, Clock::now() + step);
#ifdef ZR_HAVE_MQTT
            // With the broker away nothing changes before its next attempt: no polling.
            if (publisher && !publisher->connected())
                until = std::min(next, std::max(until, publisher->quietUntil()));
            if (gauges.portGone())
                until = std::min(until, gauges.nextReopen());
#endif
            if (gauges.portGone())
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
        while (brokerWaits() && publisher->connected() && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            monitor.pump();
        }
        publisher->stop(kStopDeadline);
    }
#endif
    (void)spool.saveDelivered();
    if (spool.backlog() > 0)
        run.out.note(tr("stopped: %1 record(s) wait in the spool for the next start",
                        {std::to_string(spool.backlog())}));
    if (monitor.dropped() > 0)
        run.out.note(tr("stopped: %1 record(s) could not be kept in the spool",
                        {std::to_string(monitor.dropped())}));
    return exit_status::kDone;
}
