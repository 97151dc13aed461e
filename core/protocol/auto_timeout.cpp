#include "core/protocol/auto_timeout.h"

#include <algorithm>
#include <cmath>

int autoTimeoutMs(int defaultMs, std::optional<double> largestExtraMs, double wireMs) {
    if (!largestExtraMs)
        return defaultMs;
    const double margin =
        std::max(kAutoTimeoutFactor * *largestExtraMs, static_cast<double>(kAutoTimeoutFloorMs));
    return static_cast<int>(std::ceil(wireMs + margin));
}

void AutoTimeout::answered(double roundTripMs, double wireMs) {
    // An answer faster than the wire (a clock step, a reply already buffered) says nothing
    // about the line's delay beyond being short.
    const double extra = std::max(0.0, roundTripMs - wireMs);
    m_largestExtraMs = std::max(m_largestExtraMs.value_or(0.0), extra);
}

int AutoTimeout::timeoutMs(double wireMs) const {
    return autoTimeoutMs(m_defaultMs, m_largestExtraMs, wireMs);
}
