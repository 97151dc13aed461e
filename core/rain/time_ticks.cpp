#include "core/rain/time_ticks.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::int64_t kSecond = 1000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

constexpr std::array kSteps{
    kSecond,    2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond,
    kMinute,    2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute,
    kHour,      2 * kHour,   3 * kHour,   6 * kHour,    12 * kHour,   kDay,
    2 * kDay,   5 * kDay,    10 * kDay,   20 * kDay,    50 * kDay,    100 * kDay,
    200 * kDay, 500 * kDay,  1000 * kDay, 2000 * kDay,  5000 * kDay,  10000 * kDay,
};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

std::int64_t timeTickStep(std::int64_t spanMs, int mostTicks) {
    const std::int64_t most = std::max(mostTicks, 2);
    // A span of n steps holds at most n + 1 ticks, both ends on a tick.
    for (const std::int64_t step : kSteps)
        if (spanMs / step + 1 <= most)
            return step;
    return kSteps.back();
}

std::vector<std::int64_t> timeTicks(std::int64_t fromMs, std::int64_t toMs, std::int64_t step,
                                    std::int64_t offsetMs) {
    std::vector<std::int64_t> out;
    if (toMs < fromMs || step <= 0)
        return out;
    // The first whole step at or after fromMs, counted in local time.
    std::int64_t t = -floorDiv(-(fromMs + offsetMs), step) * step - offsetMs;
    for (; t <= toMs; t += step)
        out.push_back(t);
    return out;
}
