// The uncertainty of one calibration point, after the GUM (JCGM 100:2008): type-B components
// from what the laboratory states of its means, combined as relative standard uncertainties
// of the ratio the point measures (the rain the gauge counted against the rain the reference
// volume is through the funnel), and expanded with k = 2 (about 95 % for a normal
// distribution). Pure, so that a budget worked by hand can check it figure by figure.
#pragma once

#include "core/production/intensity_calibration.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr double kCoverageFactor = 2;

// What the laboratory says of its means, as the GUM takes them.
struct MeasurementMeans {
    // How the reference volume was measured: by volume (a burette, a volumetric pump) or
    // by weighing, the volume then the mass over the water's density at its temperature.
    enum class Reference { Volume, Mass };
    Reference reference = Reference::Volume;
    double referenceRelativeU = 0; // the standard's own, as its certificate gives it (standard)
    double funnelToleranceMm = 0;  // the rim's diameter within ± this (rectangular)
    double waterTemperatureC = 20; // as measured during the run
    double temperatureU = 0;       // of that measurement, °C (standard); by weighing only
};

struct BudgetComponent {
    std::string name; // English, as records and the budget table name it
    double relativeU = 0;
};

struct PointUncertainty {
    std::vector<BudgetComponent> components;
    double combinedRelative = 0;        // u_c of the counted-to-reference ratio
    double expandedPercent = 0;         // U of the error, in percentage points
    double expandedMm = 0;              // U of the rain the gauge counted
    double relativeExpandedPercent = 0; // U over the counted rain, %
};

// The components: the reference volume, one tip of the expected count (the bucket's first
// fill starts from an unknown level: a rectangular distribution one tip wide), the funnel's
// area from its diameter tolerance (the area goes as the square of the diameter), and, by
// weighing, the water's density through its temperature.
[[nodiscard]] PointUncertainty pointUncertainty(const IntensityPoint& point, const Funnel& funnel,
                                                const MeasurementMeans& means);

// The measured intensity's relative standard uncertainty from the timing of its steady part:
// each end is a tip seen at the poll after it fell (rectangular, one poll interval wide), so
// u = poll / sqrt(6) over the steady part's duration. Nothing when the point has no
// measured intensity or too few tips.
[[nodiscard]] std::optional<double> intensityTimingU(const IntensityPoint& point,
                                                     const Funnel& funnel, double pollSeconds);

// Air-free water at 101.325 kPa, kg/m^3, 0 to 40 °C (Tanaka et al., Metrologia 38, 2001).
[[nodiscard]] double waterDensity(double celsius);
