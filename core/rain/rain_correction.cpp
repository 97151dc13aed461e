#include "core/rain/rain_correction.h"

#include "core/rain/count_step.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr std::uint16_t kNoValue = 65535;

bool positiveFinite(double v) {
    return std::isfinite(v) && v > 0;
}

// The measured intensity at which the curve gives refMmPerMin (the curve rises with beta > 0).
double measuredFor(const CorrectionCurve& c, double refMmPerMin) {
    return std::pow(refMmPerMin / c.alpha, 1.0 / c.beta);
}
} // namespace

std::optional<std::string> curveProblem(const CorrectionCurve& c) {
    if (!positiveFinite(c.alpha))
        return "alpha is not a number above 0";
    if (!positiveFinite(c.beta))
        return "beta is not a number above 0";
    if (!positiveFinite(c.minMmPerMin) || !positiveFinite(c.maxMmPerMin))
        return "the calibrated range is not two intensities above 0";
    if (!(c.minMmPerMin < c.maxMmPerMin))
        return "the calibrated range is empty";
    return std::nullopt;
}

CorrectedIntensity correctIntensity(const CorrectionCurve& c, double measured) {
    const double low = measuredFor(c, c.minMmPerMin);
    const double high = measuredFor(c, c.maxMmPerMin);
    if (measured < low)
        // The ratio at the range's end, not the curve's value there: the rain still scales
        // with what was measured.
        return {measured * c.minMmPerMin / low, true};
    if (measured > high)
        return {measured * c.maxMmPerMin / high, true};
    return {c.alpha * std::pow(measured, c.beta), false};
}

RainCorrection::RainCorrection(CorrectionCurve curve) : m_curve(std::move(curve)) {}

RainCorrection::Interval RainCorrection::add(std::int64_t timeMs, std::uint16_t count) {
    Interval out;
    if (count == kNoValue)
        return out;
    if (!m_lastCount) {
        m_lastCount = count;
        m_lastTimeMs = timeMs;
        return out;
    }
    const CountStep step = countStep(*m_lastCount, count);
    const std::int64_t span = timeMs > m_lastTimeMs ? timeMs - m_lastTimeMs : 0;
    m_lastCount = count;
    m_lastTimeMs = std::max(timeMs, m_lastTimeMs);
    out.cleared = step.clear;

    m_window.push_back({span, step.counts});
    std::int64_t windowMs = 0;
    std::uint64_t windowCounts = 0;
    for (const Step& s : m_window) {
        windowMs += s.spanMs;
        windowCounts += s.counts;
    }
    while (m_window.size() > 1 && (windowMs - m_window.front().spanMs >= kWindowMs ||
                                   windowCounts - m_window.front().counts >= kWindowTips)) {
        windowMs -= m_window.front().spanMs;
        windowCounts -= m_window.front().counts;
        m_window.pop_front();
    }

    out.rawMm = step.counts * kMmPerCount;
    m_rawTotalMm += out.rawMm;
    if (step.counts == 0)
        return out;
    // Tips with no time between the readings (two in one millisecond) came faster than any
    // intensity the curve knows: the range's top end holds.
    const double measured = windowMs > 0 ? windowCounts * kMmPerCount / (windowMs / 60'000.0)
                                         : std::numeric_limits<double>::infinity();
    const CorrectedIntensity corrected = correctIntensity(m_curve, measured);
    if (std::isinf(measured)) {
        out.measuredMmPerMin = measuredFor(m_curve, m_curve.maxMmPerMin);
        out.correctedMmPerMin = m_curve.maxMmPerMin;
    } else {
        out.measuredMmPerMin = measured;
        out.correctedMmPerMin = corrected.mmPerMin;
    }
    out.clamped = corrected.clamped;
    out.correctedMm = out.rawMm * out.correctedMmPerMin / out.measuredMmPerMin;
    m_correctedTotalMm += out.correctedMm;
    m_recent.push_back({timeMs - span, timeMs, out.correctedMm});
    while (!m_recent.empty() && m_recent.front().toMs <= timeMs - kIntensityWindowMs)
        m_recent.pop_front();
    return out;
}

double RainCorrection::correctedIntensityMmH(std::int64_t timeMs, std::int64_t windowMs) const {
    const std::int64_t from = timeMs - windowMs;
    double mm = 0;
    for (const Spread& s : m_recent) {
        // Rain with no time between its readings fell at the later one.
        if (s.fromMs == s.toMs) {
            if (s.toMs > from && s.toMs <= timeMs)
                mm += s.correctedMm;
            continue;
        }
        const std::int64_t a = std::max(s.fromMs, from);
        const std::int64_t b = std::min(s.toMs, timeMs);
        if (b > a)
            mm += s.correctedMm * double(b - a) / double(s.toMs - s.fromMs);
    }
    return mm * 3'600'000.0 / double(windowMs);
}
