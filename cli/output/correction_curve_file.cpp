#include "cli/output/correction_curve_file.h"

#include "cli/output/calibration_record.h"
#include "cli/output/small_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace {
using Result = std::variant<CorrectionCurve, std::string>;

bool isNumber(const nlohmann::json& j, const char* key) {
    return j.contains(key) && j[key].is_number();
}
} // namespace

Result correctionCurveFrom(const std::string& text) {
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::string("not JSON");
    if (j.value("format", std::string()) != kCertificateFormat)
        return std::string("not a calibration's certificate data");
    // Version 2 adds the certificate's blocks and keeps every name of version 1.
    if (!j.contains("version") || !j["version"].is_number_integer() ||
        (j["version"].get<int>() != 1 && j["version"].get<int>() != 2))
        return std::string("certificate data of a version other than 1 and 2");
    // A run cut short certifies nothing, and its curve may rest on the points it did not
    // finish.
    if (!j.value("complete", false))
        return std::string("the calibration was not completed");
    if (!j.contains("curve") || !j["curve"].is_object())
        return std::string("the calibration has no curve");
    const nlohmann::json& c = j["curve"];
    if (!isNumber(c, "alpha") || !isNumber(c, "beta"))
        return std::string("the curve has no alpha and beta");
    CorrectionCurve curve;
    curve.alpha = c["alpha"].get<double>();
    curve.beta = c["beta"].get<double>();
    if (!j.contains("points") || !j["points"].is_array() || j["points"].empty())
        return std::string("the calibration has no points");
    bool first = true;
    for (const nlohmann::json& p : j["points"]) {
        if (!p.is_object() || !isNumber(p, "intensity_mm_min"))
            return std::string("a point has no intensity");
        const double at = p["intensity_mm_min"].get<double>();
        curve.minMmPerMin = first ? at : std::min(curve.minMmPerMin, at);
        curve.maxMmPerMin = first ? at : std::max(curve.maxMmPerMin, at);
        first = false;
    }
    // The certificate's number where the laboratory's register gave one; for a record the
    // run's start and the gauge, which tell one calibration from another.
    if (j.contains("document") && j["document"].is_object() && j["document"].contains("number") &&
        j["document"]["number"].is_string()) {
        curve.id = j["document"]["number"].get<std::string>();
    } else if (j.contains("certificate") && j["certificate"].is_string()) {
        curve.id = j["certificate"].get<std::string>();
    } else {
        curve.id = j.value("time", std::string());
        if (j.contains("gauge") && j["gauge"].is_object() && j["gauge"].contains("address") &&
            j["gauge"]["address"].is_number_integer())
            curve.id += " address " + std::to_string(j["gauge"]["address"].get<long long>());
    }
    if (auto problem = curveProblem(curve))
        return *problem;
    return curve;
}

Result readCorrectionCurve(const std::string& path) {
    auto read = readSmallFile(path, kMaxCertificateDataBytes);
    if (const auto* reason = std::get_if<SmallFileRefusal>(&read))
        return reason->reason == kTooLarge ? std::string("too large for certificate data")
                                           : reason->reason;
    return correctionCurveFrom(std::get<std::string>(read));
}
