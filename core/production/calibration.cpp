#include "core/production/calibration.h"

#include "core/rain/count_step.h"

#include <cmath>
#include <numbers>

double tipVolumeMl(const Funnel& funnel) {
    const double radius = funnel.diameterMm / 2.0;
    // mm^3 to mL.
    return std::numbers::pi * radius * radius * funnel.resolutionMm / 1000.0;
}

double expectedTips(double volumeMl, const Funnel& funnel) {
    return volumeMl / tipVolumeMl(funnel);
}

std::uint32_t TipCounter::add(const CountSample& sample) {
    if (sample.count == 0xFFFF || m_record.stepBack)
        return 0;
    const CountStep step = countStep(m_last, sample.count);
    if (step.clear) {
        m_record.stepBack = std::pair{m_last, sample.count};
        return 0;
    }
    const std::uint32_t tips = step.counts;
    m_last = sample.count;
    if (tips == 0)
        return 0;
    m_record.tips += tips;
    m_record.tipMs.insert(m_record.tipMs.end(), tips, sample.ms);
    if (!m_record.firstTipMs)
        m_record.firstTipMs = sample.ms;
    m_record.lastTipMs = sample.ms;
    return tips;
}

double shownErrorPercent(double errorPercent) {
    return std::round(errorPercent * 1000.0) / 1000.0;
}

bool errorPasses(double errorPercent, double limitPercent) {
    return std::fabs(shownErrorPercent(errorPercent)) <= limitPercent;
}

CheckResult evaluateCheck(double volumeMl, const Funnel& funnel, const TipRecord& record,
                          double limitPercent) {
    CheckResult r;
    r.expectedTips = expectedTips(volumeMl, funnel);
    r.measuredTips = record.tips;
    r.errorPercent = (r.measuredTips - r.expectedTips) / r.expectedTips * 100.0;
    if (record.tips >= 2 && record.firstTipMs && record.lastTipMs &&
        *record.lastTipMs > *record.firstTipMs) {
        const double minutes = double(*record.lastTipMs - *record.firstTipMs) / 60000.0;
        r.intensityMmPerMin = (record.tips - 1) * funnel.resolutionMm / minutes;
    }
    r.pass = errorPasses(r.errorPercent, limitPercent);
    return r;
}
