// What the monitor's loop knows of each gauge for the live page: the last reading and its
// status, the rain since the start, today (the local day) and in the last hour, and the
// exchanges by outcome, kept up to date from each record as it is made. It belongs to the
// loop's thread; the page reads copies of what it gives (SharedStatus).
#pragma once

#include "cli/monitor/monitor_record.h"
#include "cli/monitor/station_status.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class StatusBoard {
public:
    // The start of the local day that a moment (ms since the epoch) falls in.
    using DayStart = std::function<std::int64_t(std::int64_t)>;

    // The gauges in the order the page lists them: the order they are read in.
    StatusBoard(std::string station, const std::vector<int>& addresses, DayStart dayStart);

    void note(const MonitorRecord& record);
    // A reading of an earlier run (from the archive): it counts in today's rain and the last
    // hour's, and in nothing else, so that a restart does not make the day's rain start again.
    void recall(int address, std::int64_t timeMs, std::uint32_t tips, bool counted);
    // The gauges' part of the status; the station's own figures (broker, spool, archive)
    // are the caller's to add.
    [[nodiscard]] StationStatus status(std::int64_t nowMs) const;

private:
    struct Gauge {
        GaugeStatus shown;
        bool counted = false; // a reading with a count since the start
        std::int64_t dayStartMs = 0;
        std::uint64_t todayTips = 0;
        // Tips by minute (ms since the epoch / 60000), the last hour's only.
        std::deque<std::pair<std::int64_t, std::uint64_t>> minutes;
    };

    void tally(Gauge& g, std::int64_t timeMs, std::uint64_t tips, bool counted);

    std::string m_station;
    std::vector<int> m_order;
    std::map<int, Gauge> m_gauges;
    DayStart m_dayStart;
    std::uint64_t m_lastSeq = 0;
};

// The start of the local day by the C library's time zone (TZ).
[[nodiscard]] std::int64_t localDayStartMs(std::int64_t ms);
