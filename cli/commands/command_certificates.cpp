// certificates: the laboratory's register read back, without a line (it runs beside a
// calibration or a monitor that holds the port). A list of what was issued, and for one
// gauge the drift across its calibrations: each one's error at the reference intensities
// and its fitted curve.
#include "cli/commands/commands.h"
#include "cli/commands/lab_choice.h"
#include "cli/exit_status.h"
#include "cli/output/certificate_register.h"
#include "cli/output/number_text.h"
#include "cli/output/translate.h"
#include "core/files/file_name.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace {
std::string textAt(const nlohmann::json& j, const char* section, const char* key) {
    if (!j.contains(section) || !j[section].is_object() || !j[section].contains(key) ||
        !j[section][key].is_string())
        return "-";
    return j[section][key].get<std::string>();
}

std::string serialOf(const RegisteredCertificate& c) {
    return textAt(c.data, "item", "serial");
}

// Lines of columns, each as wide as its widest cell, two spaces apart.
std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> width;
    auto length = [](const std::string& s) {
        // Characters, not bytes: a serial or a name may be in Chinese.
        return static_cast<std::size_t>(
            std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xC0) != 0x80; }));
    };
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) {
            width.resize(std::max(width.size(), row.size()));
            width[i] = std::max(width[i], length(row[i]));
        }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size())
                line += std::string(width[i] - length(row[i]) + 2, ' ');
        }
        text += (text.empty() ? "" : "\n") + line;
    }
    return text;
}

std::string numberText(const nlohmann::ordered_json& v, int decimals, bool sign) {
    return v.is_number() ? fixed(v.get<double>(), decimals, sign) : std::string("-");
}
} // namespace

void declareCertificates(CLI::App& command, Options& o) {
    CertificatesOptions& c = o.certificates;
    const CLI::Validator notEmpty(
        [](std::string& text) {
            return text.empty() ? std::string("an empty value") : std::string();
        },
        "");
    command
        .add_option("--lab", c.lab,
                    tr("the laboratory profile whose register to read (default lab.json in the "
                       "settings directory)"))
        ->check(notEmpty)
        ->type_name("FILE");
    command
        .add_option("--serial", c.serial,
                    tr("only this gauge's certificates, and its drift across them"))
        ->check(notEmpty)
        ->type_name("SN");
}

int runCertificates(const Options& o, Printer& out) {
    const CertificatesOptions& c = o.certificates;
    std::optional<LabProfile> lab;
    if (!loadLab(c.lab, lab, out))
        return exit_status::kUsage;
    if (!lab) {
        out.note(tr("no laboratory profile: give --lab FILE, or put lab.json in the settings "
                    "directory"));
        return exit_status::kUsage;
    }
    std::string problem;
    std::vector<RegisteredCertificate> all = registeredCertificates(lab->registerDir, problem);
    if (!problem.empty() && std::filesystem::exists(pathFromUtf8(lab->registerDir)))
        out.note(tr("register %1: %2", {lab->registerDir, problem}));
    std::vector<RegisteredCertificate> chosen;
    for (RegisteredCertificate& e : all)
        if (c.serial.empty() || serialOf(e) == c.serial)
            chosen.push_back(std::move(e));
    // Oldest first: by date, then by number within a day.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const RegisteredCertificate& a, const RegisteredCertificate& b) {
                         return textAt(a.data, "document", "calibration_date") <
                                textAt(b.data, "document", "calibration_date");
                     });

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    std::vector<std::vector<std::string>> rows{
        {"number", "calibrated", "serial", "verdict", "rule"}};
    for (const RegisteredCertificate& e : chosen) {
        const std::string date = textAt(e.data, "document", "calibration_date");
        const std::string verdict = textAt(e.data, "decision", "verdict");
        const std::string rule = textAt(e.data, "decision", "rule");
        list.push_back({{"number", e.number},
                        {"calibration_date", date},
                        {"serial", serialOf(e)},
                        {"verdict", verdict},
                        {"rule", rule}});
        rows.push_back({e.number, date, serialOf(e), verdict, rule});
    }

    nlohmann::ordered_json drift;
    std::string driftText;
    if (!c.serial.empty() && !chosen.empty()) {
        std::set<double> at;
        nlohmann::ordered_json entries = nlohmann::ordered_json::array();
        for (const RegisteredCertificate& e : chosen) {
            entries.push_back(historyEntry(e));
            for (const auto& p : entries.back()["errors"])
                if (p["intensity_mm_min"].is_number())
                    at.insert(p["intensity_mm_min"].get<double>());
        }
        std::vector<std::string> head{"number", "calibrated"};
        for (double i : at)
            head.push_back(shortest(i));
        head.insert(head.end(), {"alpha", "beta"});
        std::vector<std::vector<std::string>> driftRows{head};
        for (const auto& entry : entries) {
            std::vector<std::string> row{entry["number"].get<std::string>(),
                                         entry["calibration_date"].get<std::string>()};
            for (double i : at) {
                std::string cell = "-";
                for (const auto& p : entry["errors"])
                    if (p["intensity_mm_min"].is_number() &&
                        p["intensity_mm_min"].get<double>() == i)
                        cell = numberText(p["error_pct"], 3, true);
                row.push_back(cell);
            }
            row.push_back(numberText(entry["alpha"], 6, false));
            row.push_back(numberText(entry["beta"], 6, false));
            driftRows.push_back(row);
        }
        drift = {{"serial", c.serial},
                 {"intensities_mm_min", std::vector<double>(at.begin(), at.end())},
                 {"calibrations", entries}};
        driftText = "drift of " + c.serial +
                    ": error % at each reference intensity (mm/min), and the curve\n" +
                    table(driftRows);
    }

    if (out.format() == OutputFormat::Json) {
        out.document({{"register", lab->registerDir},
                      {"certificates", list},
                      {"drift", c.serial.empty() ? nlohmann::ordered_json() : drift}});
    } else if (!chosen.empty()) {
        out.lines(table(rows) + (driftText.empty() ? "" : "\n\n" + driftText));
    }
    if (chosen.empty()) {
        out.note(c.serial.empty() ? tr("no certificates in the register %1", {lab->registerDir})
                                  : tr("no certificates of %1 in the register %2",
                                       {c.serial, lab->registerDir}));
        return c.serial.empty() ? exit_status::kDone : exit_status::kNoReplyOrCheck;
    }
    return exit_status::kDone;
}
