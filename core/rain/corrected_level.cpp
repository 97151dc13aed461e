#include "core/rain/corrected_level.h"

#include <algorithm>
#include <utility>

CorrectedLevel::CorrectedLevel(CorrectionCurve curve) : m_correction(std::move(curve)) {}

void CorrectedLevel::extend(const RainSeries& series) {
    for (std::size_t i = m_rainMm.size(); i < series.size(); ++i) {
        const RainCorrection::Interval step = m_correction.add(series.time(i), series.count(i));
        if (i == 0)
            m_firstLevelMm = series.levelMm(0);
        const double before = i == 0 ? 0.0 : m_rainMm.back();
        if (step.cleared) {
            m_clears.push_back(i);
            m_clearBasesMm.push_back(before);
        }
        m_rainMm.push_back(before + step.correctedMm);
        m_clamped.push_back(step.clamped);
    }
}

double CorrectedLevel::levelMm(std::size_t i) const {
    const auto after = std::upper_bound(m_clears.begin(), m_clears.end(), i);
    if (after == m_clears.begin())
        return m_firstLevelMm + m_rainMm[i];
    return m_rainMm[i] - m_clearBasesMm[static_cast<std::size_t>(after - m_clears.begin()) - 1];
}
