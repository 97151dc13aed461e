// The rules of the options' values, as CLI11 validators, and the one shape of a bad
// option's message: "--address 300: an address is 1 to 247".
//
// Each rule looks at the text as typed, refuses an empty one like any other bad value, and
// hands CLI11 the value in plain decimal: CLI11 itself would read "010" as octal 8.
#pragma once

#include "cli/output/translate.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace option_rules {
inline constexpr const char* kRates = N_("a baud rate is one of 1200, 2400, 4800, 9600, 14400, "
                                         "19200, 38400, 57600, 115200");

// A decimal whole number from min to max.
[[nodiscard]] CLI::Validator wholeIn(long min, long max, const std::string& rule);
// "auto" (bound as 0) or a decimal whole number from min (above 0) to max.
[[nodiscard]] CLI::Validator autoOrWholeIn(long min, long max, const std::string& rule);
// One of words, bound as its index in them.
[[nodiscard]] CLI::Validator oneOf(const std::vector<std::string>& words, const std::string& rule);
// A decimal number above min (or from min when minIncluded) up to max, as parseDecimal reads
// it; the text is left as typed for parseDecimal to read again.
[[nodiscard]] CLI::Validator decimalIn(double min, double max, bool minIncluded,
                                       const std::string& rule);
// A rate the line takes (isKnownBaud).
[[nodiscard]] CLI::Validator baudRate(const std::string& rule = tr(kRates));
// Any text but the empty one.
[[nodiscard]] CLI::Validator notEmpty(const std::string& rule);
// --port: COM1 to COM255, a device path, or a device server's tcp:// or rfc2217:// address.
[[nodiscard]] CLI::Validator portName();
// --range: "A-B" with 1 <= A <= B <= 247.
[[nodiscard]] CLI::Validator addressRange();
// --addresses, for every command that takes it: "2-21", "2,4,9-12": addresses 1 to last,
// each once. A refusal names the word that is wrong ("1,300: 300: addresses are 1 to 247").
inline constexpr int kLastGaugeAddress = 247;
inline constexpr int kLastBatchAddress = 35;
[[nodiscard]] CLI::Validator addresses(int last);

[[nodiscard]] bool isKnownBaud(int baud);
// A decimal whole number and nothing else: no blanks, no sign but '-'.
[[nodiscard]] std::optional<long> wholeNumber(const std::string& text);
// A decimal number in fixed notation ("12", "-0.5", no exponent, no hex), finite; nullopt
// for anything else.
[[nodiscard]] std::optional<double> parseDecimal(const std::string& text);
// "A-B" as two addresses, nullopt unless 1 <= A <= B <= 247.
[[nodiscard]] std::optional<std::pair<int, int>> parseRange(const std::string& text);
// An --addresses list read: the addresses in the order given, or the word that is wrong and
// the rule it breaks (English, for tr).
struct AddressesRead {
    std::vector<int> addresses;
    std::string word;
    std::string problem; // empty: the list is good
};
[[nodiscard]] AddressesRead readAddresses(const std::string& text, int last);
// The addresses of an --addresses list, nullopt when it is no such list.
[[nodiscard]] std::optional<std::vector<int>> parseAddresses(const std::string& text, int last);

// The message for stderr of a refused command line, in the shape above where CLI11's own
// differs ("--address: 300: ..." and "--csv excludes --json").
[[nodiscard]] std::string usageMessage(const CLI::ParseError& error);
} // namespace option_rules
