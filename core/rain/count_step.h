// One step of the gauge's count, as every reader of the rain takes it: forward, through the
// 16-bit wrap, or a clear. The chart's series and the monitor share this rule.
#pragma once

#include "core/rain/rain_series.h"

#include <cstdint>

struct CountStep {
    std::uint32_t counts = 0; // rain between the two counts, in counts
    bool clear = false;       // the gauge was cleared between them
};

// A count below the one before is a wrap when the way forward through 65534 -> 0 is at most
// RainSeries::kWrapWindow counts; otherwise a clear, after which the gauge counted the new
// count from 0.
[[nodiscard]] constexpr CountStep countStep(std::uint16_t previous, std::uint16_t next) {
    if (next >= previous)
        return {static_cast<std::uint32_t>(next - previous), false};
    const std::uint32_t forward = next + RainSeries::kCountModulus - previous;
    if (forward <= RainSeries::kWrapWindow)
        return {forward, false};
    return {next, true};
}
