// One reading of the station monitor as it leaves the program: a record with stable English
// field names, rendered as a JSON line or as an InfluxDB line-protocol line. Subscribers drop
// repeats by (station, seq): delivery is at least once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct MonitorRecord {
    enum class Status { Ok, Timeout, Invalid, PortLost };

    std::int64_t timeMs = 0; // ms since the epoch
    std::string station;
    int address = 0;
    std::optional<std::uint16_t> count; // the raw count, when the gauge gave one
    std::uint32_t rainCounts = 0;       // since the monitor started
    std::uint32_t tips = 0;             // since the gauge's reading before
    double intensityMmH = 0;            // over the last ten minutes; none without a count
    Status status = Status::Ok;
    std::string reason; // what was invalid
    std::uint64_t seq = 0;
    // Records that could not be kept (the spool full) since the record before: seq has no
    // gap for them, so this is how a subscriber learns of them.
    std::uint64_t dropped = 0;
    // The rain by the gauge's calibration curve (monitor --correction), for a gauge that has
    // one; a gauge without a curve has no corrected fields at all.
    struct Corrected {
        double rainMm = 0;                  // since the monitor started
        std::optional<double> intensityMmH; // over the last ten minutes; none without a count
        std::string id;                     // which calibration
        bool clamped = false; // this reading's intensity was beyond the calibrated range
    };
    std::optional<Corrected> corrected;
};

// "ok", "timeout", "invalid", "port-lost".
[[nodiscard]] const char* statusName(MonitorRecord::Status status);
// RFC 3339 in UTC with milliseconds: "2026-12-31T19:23:17.123Z".
[[nodiscard]] std::string rfc3339Utc(std::int64_t ms);

// {"time":…,"station":…,"address":5,"count":12,"rain_mm":2.4,"tips":3,"intensity_mm_h":1.2,
//  "status":"ok","seq":17}, with "reason" after "status" for an invalid reading, and "count"
// and "intensity_mm_h" null where the gauge gave no count (a rate read from no reading would
// pass for a dry spell). A corrected gauge's records add "rain_mm_corrected",
// "intensity_corrected_mm_h", "correction" and "correction_clamped" after
// "intensity_mm_h". No line break.
[[nodiscard]] std::string jsonLine(const MonitorRecord& record);
// rain,station=S,address=5 count=12i,rain_mm=2.4,… 1767208997123000000 (time in ns), without
// count and intensity_mm_h where the gauge gave no count. No line break.
[[nodiscard]] std::string influxLine(const MonitorRecord& record);

// Why a station name cannot stand in the records, empty when it can: it must be UTF-8 (the
// JSON lines, and the spool that keeps them, hold nothing else); and in InfluxDB's line
// protocol a line break cannot be written, nor a backslash at the end of the name or before
// a comma, an equals sign or a space (InfluxDB 1.x reads it as an escape, or refuses the row).
[[nodiscard]] std::string stationProblem(const std::string& station, bool influx);

// The record back from its JSON line (as the spool keeps it); nothing when the line is not one.
[[nodiscard]] std::optional<MonitorRecord> parseRecordLine(const std::string& line);
