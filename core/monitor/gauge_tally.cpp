#include "core/monitor/gauge_tally.h"

#include "core/rain/count_step.h"
#include "core/rain/rain_series.h"

#include <algorithm>

double GaugeTally::Totals::rainMm() const {
    return rainCounts * RainSeries::kMmPerCount;
}

GaugeTally::Totals GaugeTally::add(std::int64_t timeMs, std::uint16_t count) {
    Totals totals;
    if (m_lastCount) {
        const CountStep step = countStep(*m_lastCount, count);
        totals.tips = step.counts;
        totals.cleared = step.clear;
        m_rainCounts += step.counts;
    }
    // The clock set back (a reading's time before the last one's): the window's steps no
    // longer have a place on the time line, so the window starts again rather than keep rain
    // that would never leave it. The same time twice is no step back.
    const bool clockBack = m_lastCount && timeMs < m_lastTime;
    if (clockBack) {
        m_window.clear();
        m_windowTips = 0;
    }
    if (totals.tips > 0) {
        // Set back, the time the tips fell in is unknown: they are placed at this reading.
        const std::int64_t from = clockBack ? timeMs : m_lastTime;
        const double seconds = static_cast<double>(timeMs - from) / 1000.0;
        totals.implausible = totals.tips > kTipsSlack + kMostTipsPerSecond * seconds;
        if (!totals.implausible) {
            m_window.push_back({from, timeMs, totals.tips});
            m_windowTips += totals.tips;
        }
    }
    m_lastCount = count;
    m_lastTime = timeMs;
    totals.rainCounts = m_rainCounts;
    totals.intensityMmH = intensityAt(timeMs);
    return totals;
}

GaugeTally::Totals GaugeTally::idle(std::int64_t timeMs) {
    Totals totals;
    totals.rainCounts = m_rainCounts;
    totals.intensityMmH = intensityAt(timeMs);
    return totals;
}

double GaugeTally::intensityAt(std::int64_t timeMs) {
    const std::int64_t windowStart = timeMs - kIntensityWindowMs;
    while (!m_window.empty() && m_window.front().toMs <= windowStart) {
        m_windowTips -= m_window.front().tips;
        m_window.pop_front();
    }
    // Steps are in time order and follow each other: only the oldest reach back past the
    // window's start, and only their share inside it counts.
    double tips = static_cast<double>(m_windowTips);
    for (const Step& s : m_window) {
        if (s.fromMs >= windowStart)
            break;
        const double outside =
            static_cast<double>(windowStart - s.fromMs) / static_cast<double>(s.toMs - s.fromMs);
        tips -= s.tips * std::min(1.0, outside);
    }
    // Over the whole window even while the monitor is younger than it, so that the first
    // tips after a start do not read as a cloudburst.
    constexpr double kWindowsPerHour = 3'600'000.0 / kIntensityWindowMs;
    return std::max(0.0, tips) * RainSeries::kMmPerCount * kWindowsPerHour;
}
