// The calibration laboratory as its certificates name it: who issues them, what measured the
// water and how well, the method, who approves, and where its register of certificates
// lives. Read from a small JSON file (docs/production.md gives the format); a profile that
// leaves out a field a certificate needs is refused with that field named.
#pragma once

#include "core/production/uncertainty_budget.h"

#include <optional>
#include <string>
#include <variant>

struct LabProfile {
    std::string name;
    std::string address;
    std::optional<std::string> accreditation; // the accreditation body's number, if any
    // The offset its certificates are dated in ("+08:00"); empty: the machine's own.
    std::string timeZone;
    struct ReferenceStandard {
        std::string name;        // "burette 500 mL", "balance 2 kg"
        std::string id;          // the laboratory's identification of it
        std::string certificate; // its own calibration certificate, for traceability
    } reference;
    MeasurementMeans means;   // its relative uncertainty, the funnel, the thermometer
    std::string method;       // the procedure's reference
    std::string approvedBy;   // the signatory who authorises the certificate
    std::string registerDir;  // where numbered certificates are kept
    std::string numberPrefix; // "ZR-" before "2027-0001"
};

// Profiles larger than this are not profiles.
inline constexpr std::size_t kMaxLabProfileBytes = 64u << 10;

// The profile, or the refusal ("reference.relative_uncertainty: a number from 0 to 0.1",
// "laboratory.name: missing"); English, for the status-2 line that names the file.
[[nodiscard]] std::variant<LabProfile, std::string> labProfileFrom(const std::string& text);
[[nodiscard]] std::variant<LabProfile, std::string> readLabProfile(const std::string& path);
