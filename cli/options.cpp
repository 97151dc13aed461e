// Checks of option values; the parser (CLI11) only knows their names and shapes.
#include "cli/options.h"

#include "core/settings/port_names.h"

#include <charconv>

namespace {

bool number(const std::string& option, const std::string& text, long min, long max,
            const std::string& rule, int& out, std::string& error) {
    const auto v = wholeNumber(text);
    if (!v || *v < min || *v > max) {
        error = badOption(option, text, rule);
        return false;
    }
    out = static_cast<int>(*v);
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text) {
        if (c == separator) {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    items.push_back(item);
    return items;
}

} // namespace

bool isKnownBaud(int baud) {
    for (int b : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200})
        if (b == baud)
            return true;
    return false;
}

OptionsCheck checkOptions(const RawOptions& raw, const std::string& argumentName, int argumentMin,
                          int argumentMax, const std::string& argumentWhat) {
    OptionsCheck check;
    Options& o = check.options;
    std::string& error = check.error;
    const std::string rates = "a baud rate is one of 1200, 2400, 4800, 9600, 14400, 19200, "
                              "38400, 57600, 115200";
    int n = 0;

    if (!raw.port.empty()) {
        const bool looksLikeCom = raw.port.size() >= 3 && (raw.port[0] | 0x20) == 'c' &&
                                  (raw.port[1] | 0x20) == 'o' && (raw.port[2] | 0x20) == 'm' &&
                                  raw.port.find('/') == std::string::npos &&
                                  raw.port.find('\\') == std::string::npos;
        if (looksLikeCom && !comPortNumber(raw.port)) {
            error = badOption("--port", raw.port, "a port is COM1 to COM255 or a device path");
            return check;
        }
        o.port = raw.port;
    }
    if (!raw.baud.empty()) {
        if (!number("--baud", raw.baud, 1, 10000000, rates, n, error))
            return check;
        if (!isKnownBaud(n)) {
            error = badOption("--baud", raw.baud, rates);
            return check;
        }
        o.baud = n;
    }
    if (!raw.address.empty() &&
        !number("--address", raw.address, 1, 247, "an address is 1 to 247", o.address, error))
        return check;
    if (!raw.timeout.empty() && !number("--timeout", raw.timeout, 1, 60000,
                                        "a time-out is 1 to 60000 ms", o.timeoutMs, error))
        return check;
    if (!raw.retries.empty()) {
        if (!number("--retries", raw.retries, 0, 10, "retries are 0 to 10", n, error))
            return check;
        o.retries = n;
    }
    o.json = raw.json;
    o.verbose = raw.verbose;
    o.log = raw.log;
    o.csv = raw.csv;
    o.find = raw.find;
    if (o.json && o.csv) {
        error = "--csv and --json: choose one";
        return check;
    }

    if (!raw.bauds.empty()) {
        o.bauds.clear();
        for (const std::string& item : split(raw.bauds, ',')) {
            const auto v = wholeNumber(item);
            if (!v || !isKnownBaud(static_cast<int>(*v))) {
                error = badOption("--bauds", raw.bauds, rates + " (a list with commas)");
                return check;
            }
            o.bauds.push_back(static_cast<int>(*v));
        }
    }
    if (!raw.range.empty()) {
        const auto parts = split(raw.range, '-');
        const auto first = parts.size() == 2 ? wholeNumber(parts[0]) : std::nullopt;
        const auto last = parts.size() == 2 ? wholeNumber(parts[1]) : std::nullopt;
        if (!first || !last || *first < 1 || *last > 247 || *first > *last) {
            error = badOption("--range", raw.range, "a range is A-B with 1 <= A <= B <= 247");
            return check;
        }
        o.rangeFirst = static_cast<int>(*first);
        o.rangeLast = static_cast<int>(*last);
    }
    if (!raw.count.empty() &&
        !number("--count", raw.count, 1, 24, "a count is 1 to 24 registers", o.count, error))
        return check;
    if (!raw.watch.empty()) {
        if (!number("--watch", raw.watch, 50, 3600000, "an interval is 50 to 3600000 ms", n, error))
            return check;
        o.watchMs = n;
    }
    if (!raw.value.empty()) {
        if (!number("--value", raw.value, 0, 65535, "a value is 0 to 65535", n, error))
            return check;
        o.value = n;
    }
    if (!raw.argument.empty()) {
        if (!number(argumentName, raw.argument, argumentMin, argumentMax, argumentWhat, n, error))
            return check;
        o.argument = n;
    }
    error = checkRunOptions(raw.runs, o.runs);
    // Checked by the parser already.
    o.calibrate = raw.calibrate;
    return check;
}

std::string badOption(const std::string& option, const std::string& text, const std::string& rule) {
    return option + " " + (text.empty() ? "''" : text) + ": " + rule;
}

std::optional<long> wholeNumber(const std::string& text) {
    long value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}
