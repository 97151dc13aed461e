// The station monitor's round: each gauge read in turn, each reading made a record, every
// record kept in the spool before it goes anywhere, and sent to the outputs from there, so
// that an output that fails or a broker that goes loses nothing. What reads the gauges, where
// lines go and the broker are handed in, so that the round runs the same against fakes.
#pragma once

#include "cli/monitor/monitor_record.h"
#include "cli/monitor/mqtt_target.h"
#include "cli/monitor/spool.h"
#include "core/monitor/gauge_tally.h"
#include "core/rain/rain_correction.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct GaugeAnswer {
    MonitorRecord::Status status = MonitorRecord::Status::Ok;
    std::optional<std::uint16_t> count; // Ok: the rain count
    std::string reason;                 // Invalid: why
    // A stop signal ended the exchange: no reading, and no record of one.
    bool stopped = false;
};

class GaugeSource {
public:
    virtual ~GaugeSource() = default;
    virtual GaugeAnswer read(int address) = 0;
};

// Where the lines go: stdout, or the --jsonl file.
class LineSink {
public:
    virtual ~LineSink() = default;
    [[nodiscard]] virtual bool write(const std::string& line) = 0;
    [[nodiscard]] virtual std::string lastError() const = 0;
};

// What the monitor asks of a broker (MqttPublisher gives it).
class MessageChannel {
public:
    virtual ~MessageChannel() = default;
    [[nodiscard]] virtual bool connected() const = 0;
    [[nodiscard]] virtual std::optional<int> publish(const std::string& topic,
                                                     const std::string& payload) = 0;
    [[nodiscard]] virtual std::vector<int> takeAcknowledged() = 0;
    [[nodiscard]] virtual bool takeConnectionLost() = 0;
};

// Where every record is kept for good (the archive): a batch at a time, all of it or none.
// A record given again is kept once.
class RecordStore {
public:
    virtual ~RecordStore() = default;
    [[nodiscard]] virtual bool add(std::span<const std::string> lines, std::string& reason) = 0;
};

enum class LineFormat { Json, Influx };

class StationMonitor {
public:
    // Messages handed to the broker and not yet acknowledged, at most.
    static constexpr std::size_t kMaxInFlight = 1000;
    static constexpr std::int64_t kWarnEveryMs = 60'000;
    // The delivered marks on disk lag by at most this: a repeat after a crash, never a loss.
    static constexpr std::int64_t kSaveMarkEveryMs = 1'000;
    // A line output that failed is tried again at most this often.
    static constexpr std::int64_t kLineRetryEveryMs = 1'000;
    // The records given to the archive in one transaction, at most: a long catch-up goes
    // in steps between the readings instead of holding up a round.
    static constexpr std::size_t kArchiveBatch = 2000;

    struct Settings {
        std::string station;
        std::vector<int> addresses;
        LineFormat format = LineFormat::Json;
        std::optional<MqttTarget> mqtt;
        // The gauges whose rain is corrected by their calibration curve, by address.
        std::map<int, CorrectionCurve> corrections;
    };

    // The spool's outputs for these (Spool::open): each output catches up from its own mark.
    [[nodiscard]] static std::vector<std::string> spoolOutputs(bool lines, bool channel,
                                                               bool archive = false);

    // lines and channel may each be null, not both; archive may be null; the spool was
    // opened with spoolOutputs() of the three. A line the sink does not take (a failure, a
    // reader stalled past its deadline) is not delivered: it is written again from the spool
    // later. A batch the archive does not take waits in the spool in the same way.
    StationMonitor(Settings settings, GaugeSource& gauges, Spool& spool, LineSink* lines,
                   MessageChannel* channel, std::function<std::int64_t()> clockMs,
                   std::function<void(const std::string&)> warn, RecordStore* archive = nullptr);

    // One period: every gauge read in turn and its record kept; the round's records synced to
    // disk at once at its end, then sent. Between gauges what was synced before goes on
    // going out, and the marks are saved, so that a round longer than its period starves
    // nothing. A stop ends the round at the gauge whose exchange it cut short.
    void readAll();
    // Sends what is unsent, takes acknowledgements and saves the marks when due; call
    // between periods as often as useful.
    void pump();
    // Told of every reading's record once it is made (with its seq), kept in the spool or not:
    // a gauge's state is what it answered, whatever became of the record.
    void setObserver(std::function<void(const MonitorRecord&)> observe) {
        m_observe = std::move(observe);
    }
    // Records that could not be kept since the start.
    [[nodiscard]] std::uint64_t dropped() const { return m_droppedTotal; }

private:
    void keep(MonitorRecord record);
    void pumpLines();
    void pumpChannel();
    void pumpArchive();
    void saveMarksWhenDue();
    void sayAtMostEveryMinute(std::int64_t& lastMs, const std::string& text);
    [[nodiscard]] std::string rendered(const std::string& jsonLine) const;

    Settings m_settings;
    GaugeSource& m_gauges;
    Spool& m_spool;
    LineSink* m_lines;
    MessageChannel* m_channel;
    RecordStore* m_archive;
    std::function<std::int64_t()> m_clock;
    std::function<void(const std::string&)> m_warn;
    std::function<void(const MonitorRecord&)> m_observe;
    std::map<int, GaugeTally> m_tallies;
    std::map<int, RainCorrection> m_corrections;
    std::map<int, std::uint64_t> m_inFlight; // message id -> seq
    std::uint64_t m_droppedTotal = 0;
    std::uint64_t m_droppedSinceKept = 0;
    std::int64_t m_lastWarnMs = 0;
    bool m_warned = false;
    bool m_lineFailed = false;
    std::int64_t m_lineRetryMs = 0;
    std::size_t m_lineOutput = 0;
    std::size_t m_channelOutput = 0;
    std::size_t m_archiveOutput = 0;
    bool m_archiveFailed = false;
    bool m_archiveFailureSaid = false;
    std::int64_t m_archiveRetryMs = 0;
    std::int64_t m_archiveSaidMs = -kWarnEveryMs;
    std::int64_t m_lastSaveMs = 0;
    std::int64_t m_markSaidMs = -kWarnEveryMs;
    std::int64_t m_syncSaidMs = -kWarnEveryMs;
};
