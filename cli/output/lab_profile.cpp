#include "cli/output/lab_profile.h"

#include "cli/output/certificate_dates.h"
#include "cli/output/number_text.h"
#include "cli/output/small_file.h"

#include <nlohmann/json.hpp>

namespace {
using Result = std::variant<LabProfile, std::string>;

// Each reader returns the refusal, or nothing when the field was taken.
std::optional<std::string> text(const nlohmann::json& object, const char* section, const char* key,
                                std::string& out, bool required = true) {
    const std::string field = std::string(section) + "." + key;
    if (!object.contains(key)) {
        if (required)
            return field + ": missing";
        return std::nullopt;
    }
    const nlohmann::json& v = object[key];
    if (!v.is_string())
        return field + ": not text";
    out = v.get<std::string>();
    // A blank name on a certificate is as good as none.
    if (required && out.find_first_not_of(" \t") == std::string::npos)
        return field + ": empty";
    return std::nullopt;
}

std::optional<std::string> number(const nlohmann::json& object, const char* section,
                                  const char* key, double min, double max, double& out) {
    const std::string field = std::string(section) + "." + key;
    if (!object.contains(key))
        return field + ": missing";
    const nlohmann::json& v = object[key];
    if (!v.is_number() || !(v.get<double>() >= min && v.get<double>() <= max))
        return field + ": a number from " + shortest(min) + " to " + shortest(max);
    out = v.get<double>();
    return std::nullopt;
}

std::optional<std::string> section(const nlohmann::json& j, const char* key,
                                   const nlohmann::json*& out) {
    if (!j.contains(key))
        return std::string(key) + ": missing";
    if (!j[key].is_object())
        return std::string(key) + ": not an object";
    out = &j[key];
    return std::nullopt;
}
} // namespace

Result labProfileFrom(const std::string& input) {
    const nlohmann::json j = nlohmann::json::parse(input, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::string("not JSON");
    LabProfile p;
    const nlohmann::json *lab = nullptr, *ref = nullptr, *method = nullptr;
    std::string accreditation, kind;
    if (auto e = section(j, "laboratory", lab))
        return *e;
    if (auto e = text(*lab, "laboratory", "name", p.name))
        return *e;
    if (auto e = text(*lab, "laboratory", "address", p.address))
        return *e;
    if (auto e = text(*lab, "laboratory", "accreditation", accreditation, false))
        return *e;
    if (!accreditation.empty())
        p.accreditation = accreditation;
    if (auto e = text(*lab, "laboratory", "time_zone", p.timeZone, false))
        return *e;
    if (!p.timeZone.empty() && !zoneOffsetMinutes(p.timeZone))
        return std::string("laboratory.time_zone: an offset such as \"+08:00\"");
    if (auto e = section(j, "reference", ref))
        return *e;
    if (auto e = text(*ref, "reference", "name", p.reference.name))
        return *e;
    if (auto e = text(*ref, "reference", "id", p.reference.id))
        return *e;
    if (auto e = text(*ref, "reference", "certificate", p.reference.certificate))
        return *e;
    if (auto e = text(*ref, "reference", "kind", kind))
        return *e;
    if (kind != "volume" && kind != "mass")
        return std::string("reference.kind: \"volume\" or \"mass\"");
    p.means.reference =
        kind == "mass" ? MeasurementMeans::Reference::Mass : MeasurementMeans::Reference::Volume;
    if (auto e =
            number(*ref, "reference", "relative_uncertainty", 0, 0.1, p.means.referenceRelativeU))
        return *e;
    if (auto e = section(j, "method", method))
        return *e;
    if (auto e = text(*method, "method", "reference", p.method))
        return *e;
    if (auto e = number(*method, "method", "funnel_tolerance_mm", 0, 10, p.means.funnelToleranceMm))
        return *e;
    if (p.means.reference == MeasurementMeans::Reference::Mass) {
        if (auto e =
                number(*method, "method", "temperature_uncertainty_c", 0, 10, p.means.temperatureU))
            return *e;
    }
    if (auto e = text(*method, "method", "approved_by", p.approvedBy))
        return *e;
    const nlohmann::json* reg = nullptr;
    if (auto e = section(j, "register", reg))
        return *e;
    if (auto e = text(*reg, "register", "dir", p.registerDir))
        return *e;
    if (auto e = text(*reg, "register", "prefix", p.numberPrefix, false))
        return *e;
    return p;
}

Result readLabProfile(const std::string& path) {
    auto read = readSmallFile(path, kMaxLabProfileBytes);
    if (const auto* reason = std::get_if<SmallFileRefusal>(&read))
        return reason->reason == kTooLarge ? std::string("too large for a laboratory profile")
                                           : reason->reason;
    return labProfileFrom(std::get<std::string>(read));
}
