#include "sim/storm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sim {

namespace {
constexpr double kMmPerTip = 0.2;
// Fine enough that the integral of a linear ramp times a linear error is exact to well
// under a tip over any storm a test plays.
constexpr double kStepSeconds = 0.001;

bool number(const std::string& text, double& out) {
    // Decimals only: strtod would take hex and "inf" too.
    if (text.empty() || text.find_first_not_of("0123456789.+-eE") != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}
} // namespace

std::optional<Storm> Storm::parse(const std::string& text) {
    Storm storm;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const std::size_t colon = item.find(':');
        double seconds = 0, intensity = 0;
        if (colon == std::string::npos || !number(item.substr(0, colon), seconds) ||
            !number(item.substr(colon + 1), intensity) || seconds < 0 || intensity < 0 ||
            intensity > kMaxIntensity ||
            (!storm.m_points.empty() && !(seconds > storm.m_points.back().first)))
            return std::nullopt;
        storm.m_points.emplace_back(seconds, intensity);
        from = comma + 1;
    }
    // One point is a moment, not a storm.
    if (storm.m_points.size() < 2)
        return std::nullopt;
    return storm;
}

double Storm::intensityAt(double seconds) const {
    if (seconds < m_points.front().first || seconds > m_points.back().first)
        return 0;
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        const auto [t0, i0] = m_points[i - 1];
        const auto [t1, i1] = m_points[i];
        if (seconds <= t1)
            return i0 + (i1 - i0) * (seconds - t0) / (t1 - t0);
    }
    return 0;
}

StormGauge::StormGauge(Storm storm, std::optional<GaugeErrorCurve> error)
    : m_storm(std::move(storm)), m_error(std::move(error)) {}

unsigned StormGauge::advance(double seconds) {
    const double until = std::min(seconds, m_storm.endSeconds());
    while (m_seconds < until) {
        // Steps end at the storm's points, so each lies on one straight piece, where the
        // midpoint is the piece's mean.
        double step = std::min(kStepSeconds, until - m_seconds);
        for (const auto& point : m_storm.points())
            if (point.first > m_seconds && point.first < m_seconds + step)
                step = point.first - m_seconds;
        const double intensity = m_storm.intensityAt(m_seconds + step / 2);
        const double error = intensity > 0 && m_error ? m_error->at(intensity) : 0.0;
        m_trueMm += intensity * step / 60;
        m_countedMm += intensity * (1 + error / 100) * step / 60;
        m_seconds += step;
    }
    const auto due = static_cast<unsigned long>(std::floor(m_countedMm / kMmPerTip + 1e-9));
    const unsigned tips = due > m_tips ? static_cast<unsigned>(due - m_tips) : 0;
    m_tips = std::max(m_tips, due);
    return tips;
}

} // namespace sim
