// Decimals are read with from_chars, which ignores the locale: "0.2" is 0.2 whatever
// LC_NUMERIC says.
#include "cli/option_rules.h"

#include "cli/output/translate.h"
#include "core/network/line_address.h"
#include "core/settings/com_port_devices.h"

#include <charconv>
#include <cmath>

namespace option_rules {
namespace {
constexpr int kLastAddress = kLastGaugeAddress;

// What a validator says: the value as typed (or '' for none), then the rule. CLI11 puts the
// option's name in front.
std::string refused(const std::string& text, const std::string& rule) {
    return (text.empty() ? "''" : text) + ": " + rule;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items(1);
    for (char c : text) {
        if (c == separator)
            items.emplace_back();
        else
            items.back() += c;
    }
    return items;
}
} // namespace

CLI::Validator wholeIn(long min, long max, const std::string& rule) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto v = wholeNumber(text);
            if (!v || *v < min || *v > max)
                return refused(text, rule);
            text = std::to_string(*v);
            return {};
        },
        "", "whole number");
}

CLI::Validator autoOrWholeIn(long min, long max, const std::string& rule) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            if (text == "auto") {
                text = "0";
                return {};
            }
            const auto v = wholeNumber(text);
            if (!v || *v < min || *v > max)
                return refused(text, rule);
            text = std::to_string(*v);
            return {};
        },
        "", "auto or whole number");
}

CLI::Validator oneOf(const std::vector<std::string>& words, const std::string& rule) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            for (std::size_t i = 0; i < words.size(); ++i)
                if (text == words[i]) {
                    text = std::to_string(i);
                    return {};
                }
            return refused(text, rule);
        },
        "", "word");
}

CLI::Validator decimalIn(double min, double max, bool minIncluded, const std::string& rule) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto v = parseDecimal(text);
            if (!v || *v > max || (minIncluded ? *v < min : !(*v > min)))
                return refused(text, rule);
            return {};
        },
        "", "decimal");
}

CLI::Validator baudRate(const std::string& rule) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const auto v = wholeNumber(text);
            if (!v || *v < 1 || *v > 10000000 || !isKnownBaud(static_cast<int>(*v)))
                return refused(text, rule);
            text = std::to_string(*v);
            return {};
        },
        "", "baud rate");
}

CLI::Validator notEmpty(const std::string& rule) {
    return CLI::Validator(
        [=](std::string& text) -> std::string { return text.empty() ? refused(text, rule) : ""; },
        "", "not empty");
}

CLI::Validator portName() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            // "tcp://host: no port; expected tcp://HOST:PORT", after the option's name.
            if (looksLikeLineAddress(text))
                return lineAddressProblem(text, translatePortText);
            const bool looksLikeCom = text.size() >= 3 && (text[0] | 0x20) == 'c' &&
                                      (text[1] | 0x20) == 'o' && (text[2] | 0x20) == 'm' &&
                                      text.find('/') == std::string::npos &&
                                      text.find('\\') == std::string::npos;
            if (text.empty() || (looksLikeCom && !comPortNumber(text)))
                return refused(text, tr("a port is COM1 to COM255, a device path, tcp://HOST:PORT "
                                        "or rfc2217://HOST:PORT"));
            return {};
        },
        "", "port");
}

CLI::Validator addressRange() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return parseRange(text) ? ""
                                    : refused(text, tr("a range is A-B with 1 <= A <= B <= 247"));
        },
        "", "range");
}

CLI::Validator addresses(int last) {
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const AddressesRead read = readAddresses(text, last);
            if (read.problem.empty())
                return {};
            // One word alone is not said twice: "--addresses 40-50: addresses are 1 to 35".
            return read.word == text ? refused(text, read.problem)
                                     : refused(text, refused(read.word, read.problem));
        },
        "", "address list");
}

bool isKnownBaud(int baud) {
    for (int b : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200})
        if (b == baud)
            return true;
    return false;
}

std::optional<long> wholeNumber(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> parseDecimal(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    // Fixed notation only: "1e3" and "0x10" are no decimals a user types for a volume.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::pair<int, int>> parseRange(const std::string& text) {
    const auto parts = split(text, '-');
    if (parts.size() != 2)
        return std::nullopt;
    const auto first = wholeNumber(parts[0]);
    const auto last = wholeNumber(parts[1]);
    if (!first || !last || *first < 1 || *last > kLastAddress || *first > *last)
        return std::nullopt;
    return std::pair{static_cast<int>(*first), static_cast<int>(*last)};
}

AddressesRead readAddresses(const std::string& text, int last) {
    AddressesRead read;
    const auto bad = [&](const std::string& word, std::string problem) {
        read.addresses.clear();
        read.word = word;
        read.problem = std::move(problem);
        return read;
    };
    const std::string within = std::to_string(last);
    for (const std::string& item : split(text, ',')) {
        const std::size_t dash = item.find('-');
        const auto first = wholeNumber(item.substr(0, dash));
        const auto lastOne = dash == std::string::npos ? first : wholeNumber(item.substr(dash + 1));
        if (!first || !lastOne)
            return bad(item, tr("not an address; addresses are 1 to %1, as 1-5,7", {within}));
        if (*first < 1 || *lastOne > last || *lastOne < 1 || *first > last)
            return bad(item, tr("addresses are 1 to %1", {within}));
        if (*first > *lastOne)
            return bad(item, tr("a range goes from low to high, as 2-5"));
        for (long a = *first; a <= *lastOne; ++a) {
            for (int seen : read.addresses)
                if (seen == a)
                    return bad(std::to_string(a), tr("each address once"));
            read.addresses.push_back(static_cast<int>(a));
        }
    }
    return read;
}

std::optional<std::vector<int>> parseAddresses(const std::string& text, int last) {
    AddressesRead read = readAddresses(text, last);
    if (!read.problem.empty())
        return std::nullopt;
    return std::move(read.addresses);
}

std::string usageMessage(const CLI::ParseError& error) {
    std::string text = error.what();
    if (dynamic_cast<const CLI::ValidationError*>(&error)) {
        // "--address: 300: rule" -> "--address 300: rule"
        if (const std::size_t colon = text.find(": "); colon != std::string::npos)
            text.replace(colon, 2, " ");
    } else if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
        // "--csv excludes --json" -> "--csv and --json: choose one"
        const std::string word = " excludes ";
        if (const std::size_t at = text.find(word); at != std::string::npos)
            text = tr("%1 and %2: choose one", {text.substr(0, at), text.substr(at + word.size())});
    } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
        // "--address: At Most 1 required but received 2"
        const std::size_t colon = text.find(": At Most 1 required");
        if (colon != std::string::npos)
            text = tr("%1 is given more than once; give it once", {text.substr(0, colon)});
    }
    return text;
}
} // namespace option_rules
