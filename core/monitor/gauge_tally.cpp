#include "core/monitor/gauge_tally.h"

#include "core/rain/count_step.h"
#include "core/rain/rain_series.h"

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
    // that would never leave it.
    if (timeMs < m_lastTime) {
        m_window.clear();
        m_windowCounts = 0;
    }
    if (totals.tips > 0) {
        m_window.emplace_back(timeMs, totals.tips);
        m_windowCounts += totals.tips;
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
    while (!m_window.empty() && m_window.front().first <= timeMs - kIntensityWindowMs) {
        m_windowCounts -= m_window.front().second;
        m_window.pop_front();
    }
    // Over the whole window even while the monitor is younger than it, so that the first
    // tips after a start do not read as a cloudburst.
    constexpr double kWindowsPerHour = 3'600'000.0 / kIntensityWindowMs;
    return m_windowCounts * RainSeries::kMmPerCount * kWindowsPerHour;
}
