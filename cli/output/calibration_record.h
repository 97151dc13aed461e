// What a calibration across intensities hands on: the lines on stdout, the one JSON object of
// --json, and the certificate data that zr4620d --certificate renders. The JSON names are
// read by other tools: keep them.
#pragma once

#include "cli/output/lab_profile.h"
#include "core/production/decision_rule.h"
#include "core/production/intensity_calibration.h"
#include "core/production/uncertainty_budget.h"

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

    // What a certificate adds: the laboratory (none without --lab), the item, the run's
    // people and conditions, the decision rule and, once the register gave one, the number.
    std::optional<LabProfile> lab;
    std::string serial;
    std::string model = "ZR4620D";
    std::string customer;
    std::string checkedBy;
    std::optional<double> waterTemperatureC;
    DecisionRule rule = DecisionRule::Simple;
    double pollSeconds = 0.2; // the rain count's poll interval, which times the tips
    std::string timeZone;     // the offset the dates are given in, "+08:00"
    std::string issueTime;    // when the data were made, ISO 8601 with the offset
    std::string number;       // the register's number; empty for a record
    std::vector<std::string> registerProblems; // why the register gave no number
    nlohmann::ordered_json history = nlohmann::ordered_json::array();
};

// One point's uncertainty and its conformity under the record's rule. Without a laboratory
// there is no uncertainty (its main component is the reference's, which the profile states).
struct PointFigures {
    std::optional<PointUncertainty> u;
    std::optional<double> intensityTimingU; // relative standard uncertainty
    Conformity conformity = Conformity::Fail;
};
[[nodiscard]] PointFigures pointFigures(const CalibrationRecord& record,
                                        const IntensityPoint& point);
// What the means are for this run: the profile's, at the run's water temperature (20 °C
// when none was given).
[[nodiscard]] MeasurementMeans runMeans(const CalibrationRecord& record);

// What keeps the data from being a certificate ("lab", "serial", "customer", "operator",
// "checked_by", "water_temperature" when the reference is by mass, "incomplete run"); empty
// when it can be one.
[[nodiscard]] std::vector<std::string> missingForCertificate(const CalibrationRecord& record);
// The resolution warning in English, when one tip is at least half the limit.
[[nodiscard]] std::optional<std::string> resolutionWarning(const CalibrationRecord& record);
// The volume that makes one tip a quarter of the limit, in mL.
[[nodiscard]] double enoughVolumeMl(const CalibrationRecord& record);

// "INCOMPLETE" for a run cut short; else the points' conformities under the record's rule
// taken together: "FAIL" when one fails, "INDETERMINATE" when one is, else "PASS".
[[nodiscard]] std::string verdictOf(const CalibrationRecord& record);
[[nodiscard]] std::optional<ErrorCurve> curveOf(const CalibrationRecord& record);

// One point's line on stdout, with its conformity and U.
[[nodiscard]] std::string pointLine(const CalibrationRecord& record, const IntensityPoint& point);
// The curve's lines, or why there is none.
[[nodiscard]] std::string curveText(const CalibrationRecord& record);
// The certificate data, version 2 (a certificate when number is set, else a record): also
// what --json prints.
[[nodiscard]] nlohmann::ordered_json certificateJson(const CalibrationRecord& record);

// What identifies certificate data to a reader.
inline constexpr const char* kCertificateFormat = "zr4620d-calibration";
inline constexpr int kCertificateVersion = 2;
inline constexpr const char* kCurveForm = "power law";
inline constexpr const char* kCurveExpression = "I_ref = alpha * I_meas^beta";
inline constexpr const char* kCurveSource =
    "power-law correction curve of tipping-bucket gauges, WMO Laboratory Intercomparison of "
    "Rainfall Intensity Gauges (Lanza et al., 2006, WMO IOM Report No. 84)";
