#include "core/protocol/auto_timeout.h"

#include <algorithm>
#include <cmath>

int autoTimeoutMs(int defaultMs, std::optional<double> largestExtraMs, double wireMs,
                  int timeOutsInRow) {
    if (!largestExtraMs)
        return defaultMs;
    double margin =
        std::max(kAutoTimeoutFactor * *largestExtraMs, static_cast<double>(kAutoTimeoutFloorMs));
    if (timeOutsInRow > 0) {
        // Doubling from the widening's start; the exponent is capped so that a long silence
        // cannot overflow it.
        const double widened = std::max(margin, static_cast<double>(kAutoTimeoutWidenMs)) *
                               std::ldexp(1.0, std::min(timeOutsInRow, 16) - 1);
        margin = std::max(margin, std::min(widened, static_cast<double>(kAutoTimeoutCeilingMs)));
    }
    return static_cast<int>(std::ceil(wireMs + margin));
}

void AutoTimeout::answered(double roundTripMs, double wireMs) {
    // An answer faster than the wire (a clock step, a reply already buffered) says nothing
    // about the line's delay beyond being short.
    m_extras.push_back(std::max(0.0, roundTripMs - wireMs));
    if (m_extras.size() > static_cast<std::size_t>(kAutoTimeoutMemory))
        m_extras.pop_front();
    m_timeOutsInRow = 0;
}

std::optional<double> AutoTimeout::largestExtraMs() const {
    if (m_extras.empty())
        return std::nullopt;
    return *std::max_element(m_extras.begin(), m_extras.end());
}

int AutoTimeout::timeoutMs(double wireMs) const {
    return autoTimeoutMs(m_defaultMs, largestExtraMs(), wireMs, m_timeOutsInRow);
}
