// What the station shows a technician and a Prometheus server: each gauge's last state, the
// rain it counted, the exchanges by outcome, the broker, the spool's backlog and the
// archive. A snapshot the monitor's loop makes after each round and the page's threads read,
// rendered here as the page's JSON and as Prometheus' text exposition format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct GaugeStatus {
    int address = 0;
    std::string lastStatus;               // "ok", "timeout", …; empty before the first exchange
    std::optional<std::int64_t> lastMs;   // the last exchange
    std::optional<std::int64_t> lastOkMs; // the last reading with a count
    std::optional<int> count;
    double rainMm = 0; // since the monitor started
    std::optional<double> rainTodayMm;
    std::optional<double> rainLastHourMm;
    std::optional<double> intensityMmH;
    std::map<std::string, std::uint64_t> exchanges; // by outcome
};

struct StationStatus {
    std::string station;
    std::int64_t nowMs = 0;
    std::vector<GaugeStatus> gauges;
    std::optional<bool> brokerConnected; // none without a broker
    std::uint64_t spoolBacklog = 0;
    std::optional<std::uint64_t> archiveBytes; // none without an archive
    std::uint64_t lastSeq = 0;
};

// The text exposition format (version 0.0.4): zr4620d_rain_mm_total (counter),
// zr4620d_reading_age_seconds, zr4620d_intensity_mm_per_hour, zr4620d_exchanges_total
// (counter, by outcome), zr4620d_spool_backlog_records, zr4620d_broker_connected,
// zr4620d_archive_bytes; labels station and address.
[[nodiscard]] std::string metricsText(const StationStatus& status);
// One JSON object for the page: the same figures, times as ms since the epoch.
[[nodiscard]] std::string statusJson(const StationStatus& status);
// A label value in the exposition format: backslash, double quote and line feed escaped.
[[nodiscard]] std::string metricLabel(const std::string& value);
