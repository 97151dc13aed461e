#include "cli/output/certificate_register.h"

#include "cli/output/small_file.h"
#include "core/files/file_lock.h"
#include "core/files/file_name.h"
#include "core/files/replace_file.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {
constexpr std::size_t kMaxDataBytes = 1u << 20;

std::filesystem::path inRegister(const std::string& dir, const std::string& name) {
    return pathFromUtf8(dir) / pathFromUtf8(name);
}

// The counter's last sequence when it is of this prefix and year; 0 otherwise (a new year
// starts at 1, and a counter that cannot be read is made good by the files themselves).
int counterLast(const std::string& dir, const std::string& prefix, int year) {
    const auto read = readSmallFile(utf8FromPath(inRegister(dir, kRegisterCounter)), 4096);
    const auto* text = std::get_if<std::string>(&read);
    if (!text)
        return 0;
    const nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
    if (!j.is_object() || j.value("prefix", std::string()) != prefix || !j.contains("year") ||
        !j["year"].is_number_integer() || j["year"].get<int>() != year || !j.contains("last") ||
        !j["last"].is_number_integer())
        return 0;
    return std::max(0, j["last"].get<int>());
}

int highestOnDisk(const std::string& dir, const std::string& prefix, int year) {
    int highest = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(dir), error))
        if (const auto n = sequenceOf(utf8FromPath(entry.path().filename()), prefix, year))
            highest = std::max(highest, *n);
    return highest;
}

// What the fault hook asks for; the test's way of stopping the program mid-issue.
void faultPoint(const char* where) {
    const char* asked = std::getenv(kRegisterFaultVariable);
    if (!asked || std::string(asked) != where)
        return;
#ifdef SIGKILL
    std::raise(SIGKILL);
#endif
    std::_Exit(137);
}
} // namespace

std::string certificateNumber(const std::string& prefix, int year, int sequence) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", sequence);
    return prefix + std::to_string(year) + "-" + digits;
}

std::optional<int> sequenceOf(const std::string& fileName, const std::string& prefix, int year) {
    const std::string head = prefix + std::to_string(year) + "-";
    const std::string tail = ".json";
    if (fileName.size() < head.size() + 4 + tail.size() || fileName.compare(0, head.size(), head) ||
        fileName.compare(fileName.size() - tail.size(), tail.size(), tail))
        return std::nullopt;
    const std::string digits =
        fileName.substr(head.size(), fileName.size() - head.size() - tail.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int n = std::stoi(digits);
    // "ZR-2027-1.json" or "ZR-2027-00012.json" is no name the register gives.
    if (n < 1 || certificateNumber(prefix, year, n) + tail != fileName)
        return std::nullopt;
    return n;
}

std::vector<RegisteredCertificate> registeredCertificates(const std::string& dir,
                                                          std::string& problem) {
    std::vector<RegisteredCertificate> out;
    std::error_code error;
    std::filesystem::directory_iterator it(pathFromUtf8(dir), error);
    if (error) {
        problem = error.message();
        return out;
    }
    for (const auto& entry : it) {
        const std::string name = utf8FromPath(entry.path().filename());
        if (name.size() < 6 || name.front() == '.' || name.substr(name.size() - 5) != ".json" ||
            name == kRegisterCounter)
            continue;
        const auto read = readSmallFile(utf8FromPath(entry.path()), kMaxDataBytes);
        const auto* text = std::get_if<std::string>(&read);
        if (!text)
            continue;
        nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
        if (!j.is_object() || !j.contains("document") || !j["document"].is_object() ||
            j["document"].value("kind", std::string()) != "certificate" ||
            !j["document"].contains("number") || !j["document"]["number"].is_string())
            continue;
        const std::string number = j["document"]["number"].get<std::string>();
        // A copy under another name is not the register's.
        if (number + ".json" != name)
            continue;
        out.push_back({number, std::move(j)});
    }
    std::sort(out.begin(), out.end(),
              [](const RegisteredCertificate& a, const RegisteredCertificate& b) {
                  return a.number < b.number;
              });
    return out;
}

nlohmann::ordered_json historyEntry(const RegisteredCertificate& c) {
    const nlohmann::json& d = c.data;
    nlohmann::ordered_json errors = nlohmann::ordered_json::array();
    if (d.contains("points") && d["points"].is_array())
        for (const nlohmann::json& p : d["points"])
            if (p.is_object() && p.contains("intensity_mm_min") && p.contains("error_pct"))
                errors.push_back(
                    {{"intensity_mm_min", p["intensity_mm_min"]}, {"error_pct", p["error_pct"]}});
    const bool curve = d.contains("curve") && d["curve"].is_object() &&
                       d["curve"].contains("alpha") && d["curve"].contains("beta");
    return {{"number", c.number},
            {"calibration_date", d["document"].value("calibration_date", std::string())},
            {"errors", errors},
            {"alpha", curve ? nlohmann::ordered_json(d["curve"]["alpha"]) : nullptr},
            {"beta", curve ? nlohmann::ordered_json(d["curve"]["beta"]) : nullptr}};
}

std::optional<std::string> issueCertificate(const std::string& dir, const std::string& prefix,
                                            int year, const CertificateBuilder& build,
                                            std::string& problem) {
    std::error_code error;
    std::filesystem::create_directories(pathFromUtf8(dir), error);
    if (error) {
        problem = dir + ": " + error.message();
        return std::nullopt;
    }
    std::string reason;
    const auto lock = FileLock::acquire(utf8FromPath(inRegister(dir, kRegisterLock)), reason);
    if (!lock) {
        problem = utf8FromPath(inRegister(dir, kRegisterLock)) + ": " + reason;
        return std::nullopt;
    }
    // A run killed after its data file and before the counter left the counter behind;
    // the file itself holds the number.
    const int last = std::max(counterLast(dir, prefix, year), highestOnDisk(dir, prefix, year));
    const std::string number = certificateNumber(prefix, year, last + 1);
    const std::filesystem::path data = inRegister(dir, number + ".json");
    if (std::filesystem::exists(data, error)) {
        problem = utf8FromPath(data) + ": exists; a certificate is never written over";
        return std::nullopt;
    }
    std::string earlierProblem;
    const std::string text = build(number, registeredCertificates(dir, earlierProblem));
    if (!replaceFileWith(utf8FromPath(data), text, reason)) {
        problem = utf8FromPath(data) + ": " + reason;
        return std::nullopt;
    }
    faultPoint("after-data");
    const nlohmann::ordered_json counter{{"prefix", prefix}, {"year", year}, {"last", last + 1}};
    if (!replaceFileWith(utf8FromPath(inRegister(dir, kRegisterCounter)), counter.dump() + "\n",
                         reason)) {
        // The number is taken all the same: its file is there for the next run to find.
        problem = utf8FromPath(inRegister(dir, kRegisterCounter)) + ": " + reason;
        return number;
    }
    return number;
}
