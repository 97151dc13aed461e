// Where the chart's time axis puts its ticks: at round local times, at a step a reader
// expects (1, 2, 5, 10, 15, 30 s; the same in minutes; 1, 2, 3, 6, 12 h; then whole days),
// the finest that leaves at most mostTicks ticks across the span.
#pragma once

#include <cstdint>
#include <vector>

[[nodiscard]] std::int64_t timeTickStep(std::int64_t spanMs, int mostTicks);

// The ticks in [fromMs, toMs] of a step of timeTickStep, each a whole number of steps
// after local midnight of 1970-01-01: offsetMs is the local time's offset from UTC (+08:00
// is 28,800,000), so that an hourly step falls on the hour and a daily one at midnight.
[[nodiscard]] std::vector<std::int64_t> timeTicks(std::int64_t fromMs, std::int64_t toMs,
                                                  std::int64_t stepMs, std::int64_t offsetMs);
