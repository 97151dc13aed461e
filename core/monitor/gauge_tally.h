// What one gauge's readings add up to while the monitor runs: the rain since the monitor
// started (across the count's wrap and across clears), the tips since the last reading,
// and the intensity over the last ten minutes. Bounded: only the last window's steps are kept.
//
// The intensity is the rain that fell in the window, by time, not by arrival: the tips a
// reading brings fell somewhere between the reading before and this one, so they are spread
// evenly over that time. After a gap (a lost line, a gauge that did not answer), an hour's
// tips are an hour's rain, not ten minutes' worth. More tips than a bucket can make in the
// time (kMostTipsPerSecond) are no rain that fell then (a gauge exchanged, a count set by
// hand): they count in the rain, never in the intensity.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

class GaugeTally {
public:
    static constexpr std::int64_t kIntensityWindowMs = 10 * 60'000;
    // Faster than any bucket tips (4 tips of 0.2 mm a second is 2880 mm/h, past any rain
    // measured), with a little room for the readings' own timing.
    static constexpr double kMostTipsPerSecond = 4.0;
    static constexpr std::uint32_t kTipsSlack = 2;

    struct Totals {
        std::uint32_t rainCounts = 0; // since the first reading
        std::uint32_t tips = 0;       // since the reading before
        bool cleared = false;         // the gauge was cleared since the reading before
        // More tips than the time since the reading before allows: kept out of the intensity.
        bool implausible = false;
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

    // The tips of one step, fallen evenly over (fromMs, toMs].
    struct Step {
        std::int64_t fromMs;
        std::int64_t toMs;
        std::uint32_t tips;
    };

    std::optional<std::uint16_t> m_lastCount;
    std::uint32_t m_rainCounts = 0;
    std::int64_t m_lastTime = 0;
    // Steps that reach into the window, oldest first.
    std::deque<Step> m_window;
    std::uint64_t m_windowTips = 0;
};
