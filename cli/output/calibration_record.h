// What a calibration across intensities hands on: the lines on stdout, the one JSON object of
// --json, and the certificate data that zr4620d --certificate renders. The JSON names are
// read by other tools: keep them.
#pragma once

#include "core/production/intensity_calibration.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

struct CalibrationRecord {
    std::string time; // when the run started, ISO 8601 with the offset
    std::string port;
    int address = 1;
    std::optional<int> coefficient; // as read at the start
    std::string station;
    std::string operatorName;
    Funnel funnel;
    double volumeMl = 0;
    double limitPercent = 4;
    std::vector<double> intensities;    // all that were asked for
    std::vector<IntensityPoint> points; // the ones done, in order
    bool complete = false;
    // Why a run that was not interrupted stopped before its last point ("line lost at point
    // 2 of 3: ..."), in English; empty for a complete or an interrupted run.
    std::string stopReason;
};

// "INCOMPLETE" for a run cut short; else "PASS" when every point passed, "FAIL" when one
// failed.
[[nodiscard]] std::string verdictOf(const CalibrationRecord& record);
[[nodiscard]] std::optional<ErrorCurve> curveOf(const CalibrationRecord& record);

// One point's line on stdout.
[[nodiscard]] std::string pointLine(const IntensityPoint& point, const Funnel& funnel);
// The curve's lines, or why there is none.
[[nodiscard]] std::string curveText(const CalibrationRecord& record);
// The certificate data: also what --json prints.
[[nodiscard]] nlohmann::ordered_json certificateJson(const CalibrationRecord& record);

// What identifies certificate data to a reader.
inline constexpr const char* kCertificateFormat = "zr4620d-calibration";
inline constexpr int kCertificateVersion = 1;
inline constexpr const char* kCurveForm = "power law";
inline constexpr const char* kCurveExpression = "I_ref = alpha * I_meas^beta";
inline constexpr const char* kCurveSource =
    "power-law correction curve of tipping-bucket gauges, WMO Laboratory Intercomparison of "
    "Rainfall Intensity Gauges (Lanza et al., 2006, WMO IOM Report No. 84)";
