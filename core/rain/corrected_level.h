// The chart's second curve: the rain of a series corrected by the gauge's calibration curve
// (rain_correction.h), point for point beside the raw one. It follows the raw level's shape
// so that the two can be read against each other: it starts at the first point's level and,
// after a clear, at the rain counted since the clear, corrected.
#pragma once

#include "core/rain/rain_correction.h"
#include "core/rain/rain_series.h"

#include <cstddef>
#include <vector>

class CorrectedLevel {
public:
    // The curve must be sound (curveProblem() says nothing).
    explicit CorrectedLevel(CorrectionCurve curve);

    // Takes the points of series it has not seen yet; series only ever grows between calls
    // (start over with a new CorrectedLevel for a new series).
    void extend(const RainSeries& series);

    [[nodiscard]] std::size_t size() const { return m_rainMm.size(); }
    // Corrected rain from the first point to point i, mm.
    [[nodiscard]] double rainMm(std::size_t i) const { return m_rainMm[i]; }
    // The corrected cumulative curve at point i, mm (the counterpart of RainSeries::levelMm).
    [[nodiscard]] double levelMm(std::size_t i) const;
    // The interval ending at point i was corrected beyond the calibrated range.
    [[nodiscard]] bool clamped(std::size_t i) const { return m_clamped[i]; }
    [[nodiscard]] const CorrectionCurve& curve() const { return m_correction.curve(); }

private:
    RainCorrection m_correction;
    std::vector<double> m_rainMm;
    std::vector<bool> m_clamped;
    double m_firstLevelMm = 0;
    // The first point after each clear, and the corrected rain before it.
    std::vector<std::size_t> m_clears;
    std::vector<double> m_clearBasesMm;
};
