// What one gauge's readings add up to while the monitor runs: the rain since the monitor
// started (across the count's wrap and across clears), the tips since the last reading,
// and the intensity over the last ten minutes. Bounded: only the last window's steps are kept.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

class GaugeTally {
public:
    static constexpr std::int64_t kIntensityWindowMs = 10 * 60'000;

    struct Totals {
        std::uint32_t rainCounts = 0; // since the first reading
        std::uint32_t tips = 0;       // since the reading before
        bool cleared = false;         // the gauge was cleared since the reading before
        double rainMm() const;
        double intensityMmH = 0;
    };

    // A count read at timeMs (ms since the epoch). The first reading is the start: the rain
    // before it is history, so it adds nothing.
    Totals add(std::int64_t timeMs, std::uint16_t count);
    // The totals as they stand, for a record whose gauge did not answer.
    [[nodiscard]] Totals idle(std::int64_t timeMs);

private:
    double intensityAt(std::int64_t timeMs);

    std::optional<std::uint16_t> m_lastCount;
    std::uint32_t m_rainCounts = 0;
    std::int64_t m_lastTime = 0;
    // Steps forward within the window, (time, counts), oldest first.
    std::deque<std::pair<std::int64_t, std::uint32_t>> m_window;
    std::uint32_t m_windowCounts = 0;
};
