#include "cli/output/calibration_record.h"

#include "cli/output/number_text.h"

#include <cmath>

namespace {
double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}
} // namespace

namespace {
std::vector<CurvePoint> curvePoints(const CalibrationRecord& record) {
    std::vector<CurvePoint> points;
    for (const IntensityPoint& p : record.points)
        points.push_back({p.intensityMmPerMin, p.errorPercent});
    return points;
}
} // namespace

std::string verdictOf(const CalibrationRecord& record) {
    return calibrationVerdict(curvePoints(record), record.complete, record.limitPercent);
}

std::optional<ErrorCurve> curveOf(const CalibrationRecord& record) {
    return fitErrorCurve(curvePoints(record));
}

std::string pointLine(const IntensityPoint& p, const Funnel& funnel) {
    return shortest(p.intensityMmPerMin) + " mm/min (" +
           fixed(referenceFlowMlPerMin(p.intensityMmPerMin, funnel), 3) +
           " mL/min): " + std::to_string(p.tips) + " tips of " + fixed(p.expectedTips, 3) +
           ", measured " +
           (p.measuredIntensityMmPerMin ? fixed(*p.measuredIntensityMmPerMin, 3) + " mm/min"
                                        : std::string("- (fewer than four tips apart)")) +
           ", error " + fixed(p.errorPercent, 3, true) + " % " + (p.pass ? "PASS" : "FAIL");
}

std::string curveText(const CalibrationRecord& record) {
    const auto curve = curveOf(record);
    if (!curve)
        return std::string("curve: none (")
            .append(record.points.size() < kMinCurvePoints ? "fewer than three points"
                                                           : "the points do not fit a power law")
            .append(")");
    // Built by appending: GCC 12 for mingw warns (wrongly) of an overlap in "text" + string&&.
    std::string text = std::string("curve: ").append(kCurveExpression);
    text.append(", alpha ").append(fixed(curve->alpha, 6));
    text.append(", beta ").append(fixed(curve->beta, 6));
    text.append(" (error = ").append(fixed(curve->c, 6));
    text.append(" * I^").append(fixed(curve->b, 6)).append(" - 1)\nresiduals");
    for (std::size_t i = 0; i < curve->residualPercent.size(); ++i) {
        text.append(" ").append(shortest(record.points[i].intensityMmPerMin)).append(": ");
        text.append(fixed(curve->residualPercent[i], 3, true)).append(" %");
        text.append(i + 1 < curve->residualPercent.size() ? "," : "");
    }
    text.append("\ncurve error");
    const std::vector<double> quoted = curveQuoteIntensities(curvePoints(record));
    for (std::size_t i = 0; i < quoted.size(); ++i) {
        text.append(" ").append(shortest(rounded(quoted[i], 3))).append(" mm/min: ");
        text.append(fixed(curveErrorPercent(*curve, quoted[i]), 3, true)).append(" %");
        text.append(i + 1 < quoted.size() ? "," : "");
    }
    return text;
}

nlohmann::ordered_json certificateJson(const CalibrationRecord& r) {
    nlohmann::ordered_json j;
    j["format"] = kCertificateFormat;
    j["version"] = kCertificateVersion;
    j["time"] = r.time;
    j["complete"] = r.complete;
    j["verdict"] = verdictOf(r);
    j["gauge"] = {{"port", r.port},
                  {"address", r.address},
                  {"coefficient", r.coefficient ? nlohmann::ordered_json(*r.coefficient)
                                                : nlohmann::ordered_json()}};
    j["station"] = r.station;
    j["operator"] = r.operatorName;
    j["funnel_mm"] = r.funnel.diameterMm;
    j["resolution_mm"] = r.funnel.resolutionMm;
    j["volume_ml"] = r.volumeMl;
    j["limit_pct"] = r.limitPercent;
    j["intensities_mm_min"] = r.intensities;
    if (!r.stopReason.empty())
        j["stop_reason"] = r.stopReason;
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const IntensityPoint& p : r.points)
        points.push_back(
            {{"intensity_mm_min", p.intensityMmPerMin},
             {"measured_intensity_mm_min",
              p.measuredIntensityMmPerMin
                  ? nlohmann::ordered_json(rounded(*p.measuredIntensityMmPerMin, 4))
                  : nlohmann::ordered_json()},
             {"expected_tips", rounded(p.expectedTips, 3)},
             {"tips", p.tips},
             {"error_pct", rounded(p.errorPercent, 3)},
             {"pass", p.pass},
             {"flow_ml_min", rounded(referenceFlowMlPerMin(p.intensityMmPerMin, r.funnel), 3)},
             {"reference_mm", rounded(p.referenceMm, 3)}});
    j["points"] = points;
    if (const auto curve = curveOf(r)) {
        nlohmann::ordered_json c{{"form", kCurveForm},
                                 {"expression", kCurveExpression},
                                 {"source", kCurveSource},
                                 {"alpha", rounded(curve->alpha, 6)},
                                 {"beta", rounded(curve->beta, 6)},
                                 {"c", rounded(curve->c, 6)},
                                 {"b", rounded(curve->b, 6)}};
        nlohmann::ordered_json residuals = nlohmann::ordered_json::array();
        for (double v : curve->residualPercent)
            residuals.push_back(rounded(v, 3));
        c["residuals_pct"] = residuals;
        nlohmann::ordered_json at = nlohmann::ordered_json::array();
        for (double i : curveQuoteIntensities(curvePoints(r)))
            at.push_back({{"intensity_mm_min", rounded(i, 3)},
                          {"error_pct", rounded(curveErrorPercent(*curve, i), 3)}});
        c["fitted"] = at;
        j["curve"] = c;
    } else {
        j["curve"] = nullptr;
        j["curve_note"] = r.points.size() < kMinCurvePoints ? "fewer than three points: no fit"
                                                            : "the points do not fit a power law";
    }
    return j;
}
