// What the chart draws of a time range: the series reduced to the pixel columns of the
// plot, keeping in each column the points with the lowest and the highest value (at their
// own times, in their order), so that a spike one reading wide survives at any zoom; and
// the figures above the plots.
#pragma once

#include "core/rain/corrected_level.h"
#include "core/rain/rain_series.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct PlotPoint {
    std::int64_t timeMs = 0;
    double value = 0;

    friend bool operator==(const PlotPoint&, const PlotPoint&) = default;
};
using PlotRun = std::vector<PlotPoint>;

struct DecimatedRain {
    // Unbroken stretches of line. The level breaks at gaps and clears, the intensity at
    // gaps; a break within one pixel column cannot be seen there and is not made.
    std::vector<PlotRun> level;     // mm
    std::vector<PlotRun> intensity; // mm/min
    // The corrected level at the same points as level, where a correction is given.
    std::vector<PlotRun> corrected; // mm
    std::vector<std::int64_t> clears;
    // The value range of the points drawn (0 when there are none).
    double levelMin = 0;
    double levelMax = 0;
    double intensityMax = 0;
    double correctedMin = 0;
    double correctedMax = 0;
};

// The points in [fromMs, toMs] in columns pixel columns, with the nearest point on
// either side so that the line runs on to the plot's edges. corrected, when given, must
// have taken every point of series; the corrected level only rises between clears too, so
// its column extremes are at the raw level's points.
[[nodiscard]] DecimatedRain decimate(const RainSeries& series, std::int64_t fromMs,
                                     std::int64_t toMs, int columns,
                                     const CorrectedLevel* corrected = nullptr);

struct RainViewSummary {
    std::size_t first = 0; // the points in view: [first, last)
    std::size_t last = 0;
    // Rain between the view's first and last point: every step forward.
    double totalMm = 0;
    double correctedTotalMm = 0; // the same, corrected (0 without a correction)
    double peakIntensity = 0;
    std::int64_t peakTimeMs = 0;
};

[[nodiscard]] RainViewSummary summarize(const RainSeries& series, std::int64_t fromMs,
                                        std::int64_t toMs,
                                        const CorrectedLevel* corrected = nullptr);
