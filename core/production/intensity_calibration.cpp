#include "core/production/intensity_calibration.h"

#include <algorithm>
#include <cmath>
#include <numbers>

bool isKnownFunnel(double diameterMm) {
    for (double known : kKnownFunnelsMm)
        if (std::fabs(diameterMm - known) < 0.05)
            return true;
    return false;
}

double referenceFlowMlPerMin(double intensityMmPerMin, const Funnel& funnel) {
    const double radius = funnel.diameterMm / 2.0;
    // mm^3 a minute to mL a minute.
    return std::numbers::pi * radius * radius * intensityMmPerMin / 1000.0;
}

std::optional<double> steadyIntensity(const TipRecord& record, const Funnel& funnel) {
    const std::vector<std::int64_t>& t = record.tipMs;
    if (t.size() < 4)
        return std::nullopt;
    const std::int64_t from = t[1];
    const std::int64_t to = t[t.size() - 2];
    if (to <= from)
        return std::nullopt;
    return double(t.size() - 3) * funnel.resolutionMm / (double(to - from) / 60000.0);
}

IntensityPoint evaluatePoint(double intensityMmPerMin, double volumeMl, const Funnel& funnel,
                             const TipRecord& record, double limitPercent) {
    const CheckResult check = evaluateCheck(volumeMl, funnel, record, limitPercent);
    IntensityPoint p;
    p.intensityMmPerMin = intensityMmPerMin;
    p.referenceMm = check.expectedTips * funnel.resolutionMm;
    p.expectedTips = check.expectedTips;
    p.tips = check.measuredTips;
    p.measuredIntensityMmPerMin = steadyIntensity(record, funnel);
    p.errorPercent = check.errorPercent;
    p.pass = check.pass;
    return p;
}

std::optional<ErrorCurve> fitErrorCurve(std::span<const CurvePoint> points) {
    if (points.size() < kMinCurvePoints)
        return std::nullopt;
    const double n = double(points.size());
    double sx = 0, sy = 0;
    for (const CurvePoint& p : points) {
        if (!(p.intensityMmPerMin > 0) || !(p.errorPercent > -100.0))
            return std::nullopt;
        sx += std::log(p.intensityMmPerMin);
        sy += std::log1p(p.errorPercent / 100.0);
    }
    const double mx = sx / n, my = sy / n;
    double sxx = 0, sxy = 0;
    for (const CurvePoint& p : points) {
        const double dx = std::log(p.intensityMmPerMin) - mx;
        sxx += dx * dx;
        sxy += dx * (std::log1p(p.errorPercent / 100.0) - my);
    }
    if (!(sxx > 0))
        return std::nullopt;
    ErrorCurve curve;
    curve.b = sxy / sxx;
    curve.c = std::exp(my - curve.b * mx);
    // b = -1 would be a gauge whose reading does not depend on the rain at all.
    if (std::fabs(1.0 + curve.b) < 1e-12)
        return std::nullopt;
    curve.beta = 1.0 / (1.0 + curve.b);
    curve.alpha = std::pow(curve.c, -curve.beta);
    for (const CurvePoint& p : points)
        curve.residualPercent.push_back(p.errorPercent -
                                        curveErrorPercent(curve, p.intensityMmPerMin));
    return curve;
}

double curveErrorPercent(const ErrorCurve& curve, double intensityMmPerMin) {
    return (curve.c * std::pow(intensityMmPerMin, curve.b) - 1.0) * 100.0;
}

std::vector<double> curveQuoteIntensities(std::span<const CurvePoint> points) {
    if (points.empty())
        return {};
    double low = points.front().intensityMmPerMin, high = low;
    for (const CurvePoint& p : points) {
        low = std::min(low, p.intensityMmPerMin);
        high = std::max(high, p.intensityMmPerMin);
    }
    if (!(high > low))
        return {low};
    return {low, std::sqrt(low) * std::sqrt(high), high};
}

const char* calibrationVerdict(std::span<const CurvePoint> points, bool complete,
                               double limitPercent) {
    // A run cut short certifies nothing, whatever its points said.
    if (!complete)
        return "INCOMPLETE";
    for (const CurvePoint& p : points)
        if (!errorPasses(p.errorPercent, limitPercent))
            return "FAIL";
    return "PASS";
}
