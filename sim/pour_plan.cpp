#include "sim/pour_plan.h"

#include "core/production/calibration.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sim {

namespace {
bool number(const std::string& text, double& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

std::vector<std::string> items(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text + ",") {
        if (c == ',') {
            out.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return out;
}
} // namespace

std::optional<GaugeErrorCurve> GaugeErrorCurve::parse(const std::string& text) {
    GaugeErrorCurve curve;
    for (const std::string& item : items(text)) {
        const std::size_t colon = item.find(':');
        double intensity = 0, error = 0;
        if (colon == std::string::npos || !number(item.substr(0, colon), intensity) ||
            !number(item.substr(colon + 1), error) || !(intensity > 0) || !(error > -100) ||
            (!curve.m_points.empty() && !(intensity > curve.m_points.back().first)))
            return std::nullopt;
        curve.m_points.emplace_back(intensity, error);
    }
    return curve;
}

double GaugeErrorCurve::at(double intensity) const {
    if (intensity <= m_points.front().first)
        return m_points.front().second;
    for (std::size_t i = 1; i < m_points.size(); ++i) {
        const auto [x0, y0] = m_points[i - 1];
        const auto [x1, y1] = m_points[i];
        if (intensity <= x1)
            return y0 + (y1 - y0) * (intensity - x0) / (x1 - x0);
    }
    return m_points.back().second;
}

std::vector<Pour> planPours(double volumeMl, const std::vector<double>& rates, double errorPercent,
                            const std::optional<GaugeErrorCurve>& curve) {
    const Funnel funnel;
    const double expected = expectedTips(volumeMl, funnel);
    std::vector<Pour> pours;
    for (double rate : rates) {
        Pour pour;
        pour.errorPercent = curve ? curve->at(rate) : errorPercent;
        pour.tips = std::lround(expected * (1.0 + pour.errorPercent / 100.0));
        // The water runs for expected tips' worth of rain at the rate.
        const double runUs = expected * funnel.resolutionMm / rate * 60e6;
        pour.interval = std::chrono::microseconds(
            std::llround(pour.tips > 0 ? runUs / double(pour.tips) : runUs));
        pours.push_back(pour);
    }
    return pours;
}

std::optional<std::vector<double>> parseRates(const std::string& text) {
    std::vector<double> rates;
    for (const std::string& item : items(text)) {
        double rate = 0;
        if (!number(item, rate) || !(rate > 0) || rate > 1e6)
            return std::nullopt;
        rates.push_back(rate);
    }
    return rates;
}

} // namespace sim
