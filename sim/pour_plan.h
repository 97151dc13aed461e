// The calibration pours that the simulated gauge plays: a volume at one or more intensities,
// and the gauge's own error, fixed or as a curve over the intensity.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The gauge's error in % at intensities in mm/min: linear between the points, and held at
// the first and the last point's beyond them.
class GaugeErrorCurve {
public:
    // "0.5:+6,1:+2,2:0,4:-5": intensities rising, above 0; errors above -100 %.
    static std::optional<GaugeErrorCurve> parse(const std::string& text);
    double at(double intensityMmPerMin) const;

private:
    std::vector<std::pair<double, double>> m_points;
};

struct Pour {
    long tips = 0;
    // The tips spread evenly over the time the water takes to run through: a gauge that
    // over-reads tips more often than the rain alone would make it.
    std::chrono::microseconds interval{0};
    double errorPercent = 0;
};

// One pour of volumeMl at each rate through the 200 mm funnel at 0.2 mm a tip, with the error
// of the curve at the rate when there is one, else errorPercent.
std::vector<Pour> planPours(double volumeMl, const std::vector<double>& ratesMmPerMin,
                            double errorPercent, const std::optional<GaugeErrorCurve>& curve);

// "60" or "0.5,1,2,4": rates above 0.
std::optional<std::vector<double>> parseRates(const std::string& text);

} // namespace sim
