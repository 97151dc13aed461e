#include "core/production/uncertainty_budget.h"

#include <cmath>

double waterDensity(double t) {
    constexpr double a1 = -3.983035, a2 = 301.797, a3 = 522528.9, a4 = 69.34881, a5 = 999.974950;
    return a5 * (1 - (t + a1) * (t + a1) * (t + a2) / (a3 * (t + a4)));
}

PointUncertainty pointUncertainty(const IntensityPoint& point, const Funnel& funnel,
                                  const MeasurementMeans& means) {
    PointUncertainty out;
    out.components.push_back({"reference volume", means.referenceRelativeU});
    out.components.push_back(
        {"tip resolution", point.expectedTips > 0 ? 1 / std::sqrt(12.0) / point.expectedTips : 0});
    out.components.push_back(
        {"funnel area", 2 * (means.funnelToleranceMm / std::sqrt(3.0)) / funnel.diameterMm});
    if (means.reference == MeasurementMeans::Reference::Mass) {
        // The slope of the density by a central difference: the formula is smooth to far
        // below this step.
        const double t = means.waterTemperatureC;
        const double slope = (waterDensity(t + 0.01) - waterDensity(t - 0.01)) / 0.02;
        out.components.push_back(
            {"water density", std::abs(slope) * means.temperatureU / waterDensity(t)});
    }
    double sum = 0;
    for (const BudgetComponent& c : out.components)
        sum += c.relativeU * c.relativeU;
    out.combinedRelative = std::sqrt(sum);
    const double ratio = 1 + point.errorPercent / 100;
    const double countedMm = point.tips * funnel.resolutionMm;
    out.expandedPercent = kCoverageFactor * out.combinedRelative * ratio * 100;
    out.expandedMm = kCoverageFactor * out.combinedRelative * countedMm;
    out.relativeExpandedPercent = kCoverageFactor * out.combinedRelative * 100;
    return out;
}

std::optional<double> intensityTimingU(const IntensityPoint& point, const Funnel& funnel,
                                       double pollSeconds) {
    if (!point.measuredIntensityMmPerMin || !(*point.measuredIntensityMmPerMin > 0) ||
        point.tips < 4)
        return std::nullopt;
    const double steadyMinutes =
        (point.tips - 3) * funnel.resolutionMm / *point.measuredIntensityMmPerMin;
    return pollSeconds / std::sqrt(6.0) / (steadyMinutes * 60);
}
