// The options of calibrate, typed and checked by the parser as it reads them.
#pragma once

#include <optional>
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
    std::string lab; // the laboratory profile; empty: lab.json in the settings directory
    std::string serial;
    std::string model = "ZR4620D";
    std::string customer;
    std::string checkedBy;
    std::optional<double> waterTemperatureC;
    std::string decision = "simple"; // or "guarded"
    bool noPrompt = false;
    bool bom = false;
};

// The options of certificates: the register's profile and the gauge whose drift to show.
struct CertificatesOptions {
    std::string lab;
    std::string serial;
};
