// The options of the production and service runs (batch and check) as typed values; the
// general options are in cli/options.h, the rules that check them in cli/option_rules.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RunOptions {
    std::vector<int> addresses;     // batch: the new addresses, in order
    std::optional<int> coefficient; // batch: written to every gauge when given
    bool clear = false;
    std::string report; // empty: no report
    bool bom = false;
    std::optional<double> volumeMl; // check
    double diameterMm = 200.0;
    double resolutionMm = 0.2;
    double limitPercent = 4.0;
    double settleSeconds = 10.0;
};
