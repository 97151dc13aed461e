// The options of the production and service runs (batch and check), as typed and checked
// values; the general options are in cli/options.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RawRunOptions {
    std::string addresses, coefficient, report, volume, diameter, resolution, limit, settle;
    bool clear = false;
    bool bom = false;
};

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

// The message for stderr (exit status 2), empty when every value is good.
std::string checkRunOptions(const RawRunOptions& raw, RunOptions& out);
