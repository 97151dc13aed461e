// The options of calibrate, typed and checked by the parser as it reads them.
#pragma once

#include <string>
#include <vector>

struct CalibrateOptions {
    std::vector<double> intensities; // mm/min, rising
    double volumeMl = 0;
    double funnelMm = 200.0;
    double limitPercent = 4.0;
    double settleSeconds = 10.0;
    std::string report;
    std::string certificateData; // empty: none
    std::string operatorName;
    std::string station;
    bool noPrompt = false;
    bool bom = false;
};
