// What `archive` is told on the command line, as typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ArchiveOptions {
    std::string file;
    std::string what; // "totals" or "readings"
    std::string by;   // totals: "hour" or "day"
    std::optional<std::int64_t> fromMs;
    std::optional<std::int64_t> toMs;
    std::optional<int> address;
    std::optional<std::uint64_t> since;
};
