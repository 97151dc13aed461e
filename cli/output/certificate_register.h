// The laboratory's register of certificates: a folder holding one data file a certificate,
// <number>.json, numbered <prefix><year>-0001 on without a gap, the PDF beside it.
//
// A number is taken under the register's lock (.lock, core/files/file_lock.h) in this order:
// the highest number already on disk and the counter file are reconciled, the certificate's
// data are written under the next number (synced, renamed into place, the folder synced),
// and only then the counter is advanced the same way. A program killed before the data file
// is in place has taken no number; one killed after it has taken that number for good (the
// next run finds the file), so no kill leaves a gap or gives a number twice.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The counter file's and the lock file's names in the register.
inline constexpr const char* kRegisterCounter = "counter.json";
inline constexpr const char* kRegisterLock = ".lock";
// Set to "after-data" by a test: the program kills itself once a certificate's data file is in
// place and before the counter moves, as a power cut or kill -9 would stop it there.
inline constexpr const char* kRegisterFaultVariable = "ZR4620D_REGISTER_FAULT";

// "ZR-2027-0001"; sequences past 9999 take more digits.
[[nodiscard]] std::string certificateNumber(const std::string& prefix, int year, int sequence);
// The sequence of a data file's name (ZR-2027-0012.json is 12) of this prefix and year.
[[nodiscard]] std::optional<int> sequenceOf(const std::string& fileName, const std::string& prefix,
                                            int year);

struct RegisteredCertificate {
    std::string number;
    nlohmann::json data;
};

// Every certificate's data in the register, by number; files that are no certificate data
// are passed over. problem says why the folder could not be read at all.
[[nodiscard]] std::vector<RegisteredCertificate> registeredCertificates(const std::string& dir,
                                                                        std::string& problem);

// The history entry of one certificate as the next certificate of the same gauge shows it:
// number, date, the error at each intensity and the fitted alpha and beta (null without a
// curve).
[[nodiscard]] nlohmann::ordered_json historyEntry(const RegisteredCertificate& certificate);

// Takes the next number and writes the data that build makes for it (given the register's
// certificates so far) as <number>.json. The number, or nothing with the problem (English).
using CertificateBuilder = std::function<std::string(
    const std::string& number, const std::vector<RegisteredCertificate>& earlier)>;
[[nodiscard]] std::optional<std::string> issueCertificate(const std::string& dir,
                                                          const std::string& prefix, int year,
                                                          const CertificateBuilder& build,
                                                          std::string& problem);
