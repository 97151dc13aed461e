#include "cli/monitor/status_board.h"

#include <ctime>

namespace {
constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMinutes = 60;
// Tips to mm by division: 0.2 * n is not the double nearest to n / 5 (0.2 * 121 prints as
// 24.200000000000003), and a scraper stores what it is given.
constexpr double kTipsPerMm = 5.0;

double mmOf(std::uint64_t tips) {
    return static_cast<double>(tips) / kTipsPerMm;
}
} // namespace

std::int64_t localDayStartMs(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Midnight may be in the other half of a change of the clocks: mktime finds which.
    local.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&local)) * 1000;
}

StatusBoard::StatusBoard(std::string station, const std::vector<int>& addresses, DayStart dayStart)
    : m_station(std::move(station)), m_order(addresses), m_dayStart(std::move(dayStart)) {
    for (const int a : addresses)
        m_gauges[a].shown.address = a;
}

void StatusBoard::note(const MonitorRecord& r) {
    Gauge& g = m_gauges[r.address];
    if (g.shown.address == 0) {
        g.shown.address = r.address;
        m_order.push_back(r.address);
    }
    GaugeStatus& s = g.shown;
    s.lastStatus = statusName(r.status);
    s.lastMs = r.timeMs;
    ++s.exchanges[s.lastStatus];
    s.rainMm = mmOf(r.rainCounts);
    m_lastSeq = r.seq;
    const bool counted = r.status == MonitorRecord::Status::Ok && r.count;
    if (counted) {
        s.lastOkMs = r.timeMs;
        s.count = *r.count;
        s.intensityMmH = r.intensityMmH;
    } else {
        s.count.reset();
        s.intensityMmH.reset();
    }
    tally(g, r.timeMs, counted ? r.tips : 0, counted);
}

void StatusBoard::recall(int address, std::int64_t timeMs, std::uint32_t tips, bool counted) {
    const auto found = m_gauges.find(address);
    if (found != m_gauges.end())
        tally(found->second, timeMs, counted ? tips : 0, counted);
}

void StatusBoard::tally(Gauge& g, std::int64_t timeMs, std::uint64_t tips, bool counted) {
    GaugeStatus& s = g.shown;
    // A gauge that stopped answering still passes midnight and the hour: what it shows for
    // today and the last hour moves on with its records, counted or not.
    const std::int64_t day = m_dayStart(timeMs);
    if (day != g.dayStartMs) {
        g.dayStartMs = day;
        g.todayTips = 0;
    }
    const std::int64_t minute = timeMs / kMinuteMs;
    // A clock set back leaves minutes "ahead" of this reading: the hour starts again, as the
    // tally's window does.
    if (!g.minutes.empty() && g.minutes.back().first > minute)
        g.minutes.clear();
    if (tips > 0) {
        g.todayTips += tips;
        if (!g.minutes.empty() && g.minutes.back().first == minute)
            g.minutes.back().second += tips;
        else
            g.minutes.emplace_back(minute, tips);
    }
    while (!g.minutes.empty() && g.minutes.front().first <= minute - kHourMinutes)
        g.minutes.pop_front();
    g.counted = g.counted || counted;
    // Nothing to say before the first count: the rain before it is history.
    if (!g.counted)
        return;
    std::uint64_t hour = 0;
    for (const auto& [m, n] : g.minutes)
        hour += n;
    s.rainTodayMm = mmOf(g.todayTips);
    s.rainLastHourMm = mmOf(hour);
}

StationStatus StatusBoard::status(std::int64_t nowMs) const {
    StationStatus out;
    out.station = m_station;
    out.nowMs = nowMs;
    out.lastSeq = m_lastSeq;
    out.gauges.reserve(m_order.size());
    for (const int a : m_order)
        out.gauges.push_back(m_gauges.at(a).shown);
    return out;
}
