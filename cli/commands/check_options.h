// The options of check, the service run: the pour, the funnel and the gauge it is counted
// by, the limit that passes, and the report.
#pragma once

#include <optional>
#include <string>

struct CheckOptions {
    std::optional<double> volumeMl; // required
    double diameterMm = 200.0;
    double resolutionMm = 0.2;
    double limitPercent = 4.0;
    double settleSeconds = 10.0;
    std::string report; // empty: no report
    bool bom = false;
};
