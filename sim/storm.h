// Rain that changes over time, for trying the correction of a gauge's curve end to end: the
// intensity between the storm's points is linear, and the simulated bucket tips by the
// gauge's error at each moment's intensity, so its count drifts from the true rain exactly as
// a real tipping bucket's does in a shower. The true rain is kept beside it.
#pragma once

#include "sim/pour_plan.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Storm {
public:
    // "0:0,10:300,20:2400,30:0": seconds since start rising from 0 or more, intensities in
    // mm/min from 0 to kMaxIntensity. Before the first point and after the last no rain falls.
    static std::optional<Storm> parse(const std::string& text);
    static constexpr double kMaxIntensity = 10'000;

    [[nodiscard]] double intensityAt(double seconds) const;
    [[nodiscard]] double endSeconds() const { return m_points.back().first; }
    [[nodiscard]] const std::vector<std::pair<double, double>>& points() const { return m_points; }

private:
    std::vector<std::pair<double, double>> m_points;
};

// The storm as the simulated gauge meets it: advanced to a moment, it says how many tips fell
// due since the last moment, and the true rain so far.
class StormGauge {
public:
    StormGauge(Storm storm, std::optional<GaugeErrorCurve> error);
    // Tips due since the last call (time does not go back).
    unsigned advance(double seconds);
    [[nodiscard]] double trueMm() const { return m_trueMm; }
    [[nodiscard]] double countedMm() const { return m_countedMm; }
    [[nodiscard]] const Storm& storm() const { return m_storm; }

private:
    Storm m_storm;
    std::optional<GaugeErrorCurve> m_error;
    double m_seconds = 0;
    double m_trueMm = 0;
    double m_countedMm = 0; // the rain the bucket's tipping follows
    unsigned long m_tips = 0;
};

} // namespace sim
