#include "core/rain/iso_time.h"

#include <chrono>
#include <cstdio>

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Digits at text[at..at+n), when they are all digits.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
    if (at + n > text.size())
        return std::nullopt;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

bool charAt(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c;
}

} // namespace

std::string isoTime(std::int64_t ms, int offsetMinutes) {
    using namespace std::chrono;
    const std::int64_t local = ms + std::int64_t{offsetMinutes} * 60'000;
    const std::int64_t day = floorDiv(local, kMsPerDay);
    const std::int64_t inDay = local - day * kMsPerDay;
    const year_month_day date{sys_days{days{day}}};
    const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d",
                  int(date.year()), unsigned(date.month()), unsigned(date.day()),
                  int(inDay / 3'600'000), int(inDay / 60'000 % 60), int(inDay / 1000 % 60),
                  int(inDay % 1000), offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::optional<std::int64_t> parseIsoTime(std::string_view t) {
    using namespace std::chrono;
    const auto y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
    const auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s || !charAt(t, 4, '-') || !charAt(t, 7, '-') ||
        !(charAt(t, 10, 'T') || charAt(t, 10, ' ')) || !charAt(t, 13, ':') || !charAt(t, 16, ':') ||
        *h > 23 || *mi > 59 || *s > 60)
        return std::nullopt;
    const year_month_day date{year{*y}, month{unsigned(*mo)}, day{unsigned(*d)}};
    if (!date.ok())
        return std::nullopt;
    std::size_t at = 19;
    int millis = 0;
    if (charAt(t, at, '.')) {
        const auto m = digits(t, at + 1, 3);
        if (!m)
            return std::nullopt;
        millis = *m;
        at += 4;
    }
    int offset = 0;
    if (charAt(t, at, 'Z')) {
        at += 1;
    } else if (charAt(t, at, '+') || charAt(t, at, '-')) {
        const auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
        if (!oh || !om || !charAt(t, at + 3, ':'))
            return std::nullopt;
        offset = (*oh * 60 + *om) * (t[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != t.size())
        return std::nullopt;
    const std::int64_t dayNumber = sys_days{date}.time_since_epoch().count();
    return dayNumber * kMsPerDay + ((*h * 60 + *mi) * 60 + *s) * std::int64_t{1000} + millis -
           std::int64_t{offset} * 60'000;
}
