#include "cli/output/correction_curve_file.h"

#include "cli/output/calibration_record.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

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
    // The certificate's number once the laboratory's register gives one; until then the run's
    // start and the gauge, which tell one calibration from another.
    if (j.contains("certificate") && j["certificate"].is_string()) {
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
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return std::string("cannot be read");
    // A FIFO or a device would block or never end.
    if (!std::filesystem::is_regular_file(status))
        return std::string("not a regular file");
    std::ifstream in(path, std::ios::binary);
    // One more than the cap: a file that grew since the look is still caught.
    std::string text(kMaxCertificateDataBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad() || (!in && in.gcount() == 0 && !in.eof()))
        return std::string("cannot be read");
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxCertificateDataBytes)
        return std::string("too large for certificate data");
    return correctionCurveFrom(text);
}
