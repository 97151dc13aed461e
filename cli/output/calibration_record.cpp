#include "cli/output/calibration_record.h"

#include "cli/output/certificate_dates.h"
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

MeasurementMeans runMeans(const CalibrationRecord& record) {
    MeasurementMeans means = record.lab ? record.lab->means : MeasurementMeans{};
    means.waterTemperatureC = record.waterTemperatureC.value_or(20.0);
    return means;
}

PointFigures pointFigures(const CalibrationRecord& record, const IntensityPoint& point) {
    PointFigures f;
    if (record.lab) {
        f.u = pointUncertainty(point, record.funnel, runMeans(record));
        f.intensityTimingU = intensityTimingU(point, record.funnel, record.pollSeconds);
    }
    // Decided on the figures as the data give them, so that a reader who works the rule
    // again from error_pct and u_expanded_pct finds the same conformity.
    const double u = f.u ? rounded(f.u->expandedPercent, 4) : 0.0;
    f.conformity =
        decide(record.rule, shownErrorPercent(point.errorPercent), u, record.limitPercent);
    return f;
}

std::string verdictOf(const CalibrationRecord& record) {
    if (!record.complete)
        return "INCOMPLETE";
    std::vector<Conformity> each;
    for (const IntensityPoint& p : record.points)
        each.push_back(pointFigures(record, p).conformity);
    return conformityName(overall(each));
}

std::vector<std::string> missingForCertificate(const CalibrationRecord& r) {
    std::vector<std::string> missing;
    auto blank = [](const std::string& s) {
        return s.find_first_not_of(" \t") == std::string::npos;
    };
    if (!r.lab)
        missing.push_back("lab");
    if (blank(r.serial))
        missing.push_back("serial");
    if (blank(r.customer))
        missing.push_back("customer");
    if (blank(r.operatorName))
        missing.push_back("operator");
    if (blank(r.checkedBy))
        missing.push_back("checked_by");
    if (r.lab && r.lab->means.reference == MeasurementMeans::Reference::Mass &&
        !r.waterTemperatureC)
        missing.push_back("water_temperature");
    if (!r.complete)
        missing.push_back("incomplete run");
    for (const std::string& p : r.registerProblems)
        missing.push_back("register: " + p);
    return missing;
}

double enoughVolumeMl(const CalibrationRecord& r) {
    const double tips = expectedTips(r.volumeMl, r.funnel);
    return volumeForResolution(tips > 0 ? r.volumeMl / tips : 0, r.limitPercent);
}

std::optional<std::string> resolutionWarning(const CalibrationRecord& r) {
    const double tips = expectedTips(r.volumeMl, r.funnel);
    if (!tipTooCoarse(tips, r.limitPercent))
        return std::nullopt;
    return "one tip is " + fixed(100.0 / tips, 3) + " % of the " + fixed(tips, 3) + " tips that " +
           shortest(r.volumeMl) + " mL makes, at least half the ±" + shortest(r.limitPercent) +
           " % limit; " + fixed(enoughVolumeMl(r), 2) +
           " mL or more at each intensity would make it a quarter of the limit";
}

std::optional<ErrorCurve> curveOf(const CalibrationRecord& record) {
    return fitErrorCurve(curvePoints(record));
}

std::string pointLine(const CalibrationRecord& r, const IntensityPoint& p) {
    const PointFigures f = pointFigures(r, p);
    std::string line =
        shortest(p.intensityMmPerMin) + " mm/min (" +
        fixed(referenceFlowMlPerMin(p.intensityMmPerMin, r.funnel), 3) +
        " mL/min): " + std::to_string(p.tips) + " tips of " + fixed(p.expectedTips, 3) +
        ", measured " +
        (p.measuredIntensityMmPerMin ? fixed(*p.measuredIntensityMmPerMin, 3) + " mm/min"
                                     : std::string("- (fewer than four tips apart)")) +
        ", error " + fixed(p.errorPercent, 3, true) + " % " + conformityName(f.conformity);
    if (f.u)
        line.append(", U ").append(fixed(f.u->expandedPercent, 3)).append(" % (k = 2)");
    return line;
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

namespace {
nlohmann::ordered_json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

// The blocks of version 2: what the document is, who issues it, what measured the water,
// the item, the run, the decision, and the gauge's earlier certificates.
void addCertificateBlocks(nlohmann::ordered_json& j, const CalibrationRecord& r) {
    const std::vector<std::string> missing = missingForCertificate(r);
    const bool certificate = !r.number.empty() && missing.empty();
    const std::string zone = r.timeZone.empty() ? offsetOf(r.time).value_or("+00:00") : r.timeZone;
    const auto day = [&zone](const std::string& time) {
        const auto d = plainDate(time, zone);
        return d ? nlohmann::ordered_json(*d) : nlohmann::ordered_json();
    };
    j["document"] = {{"kind", certificate ? "certificate" : "record"},
                     {"number", certificate ? nlohmann::ordered_json(r.number) : nullptr},
                     {"missing", missing},
                     {"calibration_date", day(r.time)},
                     {"issue_date", day(r.issueTime.empty() ? r.time : r.issueTime)},
                     {"time_zone", zone}};
    if (r.lab) {
        const LabProfile& lab = *r.lab;
        j["laboratory"] = {{"name", lab.name},
                           {"address", lab.address},
                           {"accreditation", lab.accreditation
                                                 ? nlohmann::ordered_json(*lab.accreditation)
                                                 : nlohmann::ordered_json()},
                           {"method", lab.method},
                           {"approved_by", lab.approvedBy}};
        j["reference"] = {
            {"name", lab.reference.name},
            {"id", lab.reference.id},
            {"certificate", lab.reference.certificate},
            {"kind", lab.means.reference == MeasurementMeans::Reference::Mass ? "mass" : "volume"},
            {"relative_uncertainty", lab.means.referenceRelativeU}};
    } else {
        j["laboratory"] = nullptr;
        j["reference"] = nullptr;
    }
    j["item"] = {
        {"serial", textOrNull(r.serial)}, {"model", r.model}, {"customer", textOrNull(r.customer)}};
    j["run"] = {{"operator", textOrNull(r.operatorName)},
                {"checked_by", textOrNull(r.checkedBy)},
                {"water_temperature_c", r.waterTemperatureC
                                            ? nlohmann::ordered_json(*r.waterTemperatureC)
                                            : nlohmann::ordered_json()}};
    j["decision"] = {{"rule", ruleName(r.rule)},
                     {"statement", ruleStatement(r.rule)},
                     {"verdict", verdictOf(r)}};
    const auto warning = resolutionWarning(r);
    j["resolution_warning"] = warning ? nlohmann::ordered_json(*warning) : nullptr;
    j["history"] = r.history;
}
} // namespace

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
    j["diameter_mm"] = r.funnel.diameterMm;
    j["resolution_mm"] = r.funnel.resolutionMm;
    j["volume_ml"] = r.volumeMl;
    j["limit_pct"] = r.limitPercent;
    j["intensities_mm_min"] = r.intensities;
    if (!r.stopReason.empty())
        j["stop_reason"] = r.stopReason;
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const IntensityPoint& p : r.points) {
        const PointFigures f = pointFigures(r, p);
        nlohmann::ordered_json budget = nlohmann::ordered_json::array();
        if (f.u)
            for (const BudgetComponent& c : f.u->components)
                budget.push_back({{"name", c.name}, {"relative_u", c.relativeU}});
        auto orNull = [](bool has, double v, int decimals) {
            return has ? nlohmann::ordered_json(rounded(v, decimals)) : nlohmann::ordered_json();
        };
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
             {"reference_mm", rounded(p.referenceMm, 3)},
             {"u_expanded_pct", orNull(f.u.has_value(), f.u ? f.u->expandedPercent : 0, 4)},
             {"u_expanded_mm", orNull(f.u.has_value(), f.u ? f.u->expandedMm : 0, 5)},
             {"u_relative_pct", orNull(f.u.has_value(), f.u ? f.u->relativeExpandedPercent : 0, 4)},
             {"conformity", conformityName(f.conformity)},
             {"budget", budget},
             // Of the measured intensity, not of the error: the tips' timing by the polls.
             {"measured_intensity_u_pct",
              orNull(f.intensityTimingU.has_value(),
                     kCoverageFactor * f.intensityTimingU.value_or(0) * 100, 3)}});
    }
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
    j["coverage_factor"] = static_cast<int>(kCoverageFactor);
    addCertificateBlocks(j, r);
    return j;
}
