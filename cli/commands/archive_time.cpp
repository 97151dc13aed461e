#include "cli/commands/archive_time.h"

#include "core/rain/iso_time.h"

#include <ctime>

namespace {
bool allDigits(const std::string& text, std::size_t at, std::size_t n) {
    if (at + n > text.size())
        return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}
} // namespace

std::optional<std::int64_t> parseArchiveTime(const std::string& text) {
    // Brought to the whole form, "YYYY-MM-DDTHH:MM:SS.mmm" and what follows.
    if (!allDigits(text, 0, 4) || text.size() < 10)
        return std::nullopt;
    std::string whole = text.substr(0, 10);
    std::size_t at = 10;
    if (at == text.size()) {
        whole += "T00:00:00.000";
    } else {
        if (text[at] != 'T' && text[at] != ' ')
            return std::nullopt;
        whole += 'T';
        ++at;
        if (!allDigits(text, at, 2) || at + 5 > text.size() || text[at + 2] != ':' ||
            !allDigits(text, at + 3, 2))
            return std::nullopt;
        whole += text.substr(at, 5);
        at += 5;
        if (at < text.size() && text[at] == ':') {
            if (!allDigits(text, at + 1, 2))
                return std::nullopt;
            whole += text.substr(at, 3);
            at += 3;
            if (at < text.size() && text[at] == '.') {
                if (!allDigits(text, at + 1, 3))
                    return std::nullopt;
                whole += text.substr(at, 4);
                at += 4;
            } else {
                whole += ".000";
            }
        } else {
            whole += ":00.000";
        }
    }
    const std::string zone = text.substr(at);
    if (!zone.empty())
        return parseIsoTime(whole + zone);
    // Local time: the fields checked as a UTC time would be, then placed by the zone's rules.
    const auto asUtc = parseIsoTime(whole + "Z");
    if (!asUtc)
        return std::nullopt;
    std::tm local{};
    local.tm_year = std::stoi(whole.substr(0, 4)) - 1900;
    local.tm_mon = std::stoi(whole.substr(5, 2)) - 1;
    local.tm_mday = std::stoi(whole.substr(8, 2));
    local.tm_hour = std::stoi(whole.substr(11, 2));
    local.tm_min = std::stoi(whole.substr(14, 2));
    local.tm_sec = std::stoi(whole.substr(17, 2));
    local.tm_isdst = -1;
    std::tm asked = local;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    // mktime moves a time that the clocks skipped (02:30 on a spring-forward night) into one
    // that was: such a moment was never on any clock here.
    if (local.tm_hour != asked.tm_hour || local.tm_min != asked.tm_min ||
        local.tm_mday != asked.tm_mday)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000 + std::stoi(whole.substr(20, 3));
}
