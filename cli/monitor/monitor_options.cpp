#include "cli/monitor/monitor_options.h"

#include "core/protocol/line_timing.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

// A whole number at the start of text and where it ends.
std::optional<std::uint64_t> leadingNumber(const std::string& text, std::size_t& end) {
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr == text.data())
        return std::nullopt;
    end = static_cast<std::size_t>(ptr - text.data());
    return value;
}

} // namespace

std::optional<std::int64_t> parsePeriodMs(const std::string& text) {
    std::size_t end = 0;
    const auto n = leadingNumber(text, end);
    if (!n || *n > 1'000'000'000)
        return std::nullopt;
    const std::string unit = text.substr(end);
    const auto v = static_cast<std::int64_t>(*n);
    if (unit == "ms")
        return v;
    if (unit == "s")
        return v * 1000;
    if (unit == "m" || unit == "min")
        return v * 60'000;
    if (unit == "h")
        return v * 3'600'000;
    return std::nullopt;
}

std::optional<std::uint64_t> parseByteSize(const std::string& text) {
    std::size_t end = 0;
    const auto n = leadingNumber(text, end);
    if (!n)
        return std::nullopt;
    const std::string unit = text.substr(end);
    std::uint64_t factor = 0;
    if (unit.empty())
        factor = 1;
    else if (unit == "k" || unit == "K")
        factor = 1ull << 10;
    else if (unit == "M")
        factor = 1ull << 20;
    else if (unit == "G")
        factor = 1ull << 30;
    else
        return std::nullopt;
    if (*n > UINT64_MAX / factor)
        return std::nullopt;
    return *n * factor;
}

std::int64_t shortestRoundMs(std::size_t gauges, int baud) {
    const double gap = std::chrono::duration<double, std::milli>(frameGap(baud)).count();
    const double one = wireMs(8 + 7, baud) + 2 * gap;
    return static_cast<std::int64_t>(std::ceil(one * static_cast<double>(gauges)));
}

std::string defaultSpoolDir() {
#ifdef _WIN32
    if (const char* local = std::getenv("LOCALAPPDATA"); local && *local)
        return std::string(local) + "\\zr4620d\\spool";
    return {};
#else
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::string(state) + "/zr4620d/spool";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/zr4620d/spool";
    return {};
#endif
}

std::string defaultArchivePath(const std::string& spoolDir) {
    std::filesystem::path spool(spoolDir);
    // "state/spool/" names the same directory as "state/spool".
    if (!spool.has_filename())
        spool = spool.parent_path();
    return (spool.parent_path() / "archive.db").string();
}

std::optional<std::pair<int, std::string>> parseCorrection(const std::string& text) {
    const auto equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 >= text.size())
        return std::nullopt;
    const std::string number = text.substr(0, equals);
    if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 3)
        return std::nullopt;
    const int address = std::stoi(number);
    if (address < 1 || address > 247)
        return std::nullopt;
    return std::make_pair(address, text.substr(equals + 1));
}
