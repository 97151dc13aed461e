#include "cli/output/certificate_dates.h"

#include <chrono>
#include <cstdio>

namespace {
bool digits(const std::string& text, std::size_t from, std::size_t count, int& out) {
    if (from + count > text.size())
        return false;
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}
} // namespace

std::optional<int> zoneOffsetMinutes(const std::string& zone) {
    int hours = 0, minutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
        !digits(zone, 1, 2, hours) || !digits(zone, 4, 2, minutes) || hours > 14 || minutes > 59)
        return std::nullopt;
    const int total = hours * 60 + minutes;
    return zone[0] == '-' ? -total : total;
}

std::optional<std::string> offsetOf(const std::string& isoTime) {
    if (isoTime.size() < 6)
        return std::nullopt;
    std::string zone = isoTime.substr(isoTime.size() - 6);
    if (!zoneOffsetMinutes(zone))
        return std::nullopt;
    return zone;
}

std::optional<std::string> plainDate(const std::string& isoTime, const std::string& zone) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    const auto own = offsetOf(isoTime);
    const auto target = zoneOffsetMinutes(zone);
    if (!own || !target || !digits(isoTime, 0, 4, y) || isoTime.size() < 16 || isoTime[4] != '-' ||
        !digits(isoTime, 5, 2, mo) || isoTime[7] != '-' || !digits(isoTime, 8, 2, d) ||
        isoTime[10] != 'T' || !digits(isoTime, 11, 2, h) || isoTime[13] != ':' ||
        !digits(isoTime, 14, 2, mi))
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day given{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
    if (!given.ok() || h > 23 || mi > 59)
        return std::nullopt;
    // Seconds do not move a date across midnight once the minutes are counted.
    const minutes utc = sys_days{given}.time_since_epoch() + hours{h} + minutes{mi} -
                        minutes{*zoneOffsetMinutes(*own)};
    const sys_days local = floor<days>(sys_time<minutes>{utc + minutes{*target}});
    const year_month_day out{local};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(out.year()), unsigned(out.month()),
                  unsigned(out.day()));
    return std::string(text);
}
