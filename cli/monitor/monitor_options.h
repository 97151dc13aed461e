// What `monitor` is told on the command line, as typed values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct MonitorOptions {
    std::vector<int> addresses;
    std::int64_t periodMs = 10'000;
    std::string station; // empty: the host name
    std::string jsonl;   // empty: stdout, unless only --mqtt is given
    bool influx = false;
    std::string mqtt;
    std::string mqttCaFile;
    std::string mqttPasswordFile;
    std::string spool; // empty: the user's state directory
    std::uint64_t spoolMax = 1ull << 30;
    std::string archive; // empty: archive.db beside the spool (where the build has SQLite)
    bool noArchive = false;
    // --correction ADDRESS=FILE: the gauge's calibration data, its curve applied to its rain.
    std::vector<std::pair<int, std::string>> corrections;
    // --http HOST:PORT: the live page and /metrics; empty: none.
    std::string http;
    std::string httpTokenFile;
};

// "5=cal.json": the address (1 to 247) and the file; nothing for anything else.
[[nodiscard]] std::optional<std::pair<int, std::string>> parseCorrection(const std::string& text);

// "10s", "500ms", "2m", "1h"; nothing for anything else.
[[nodiscard]] std::optional<std::int64_t> parsePeriodMs(const std::string& text);
// "1G", "512M", "64k", "1000" (bytes); nothing for anything else.
[[nodiscard]] std::optional<std::uint64_t> parseByteSize(const std::string& text);
// The shortest round the bus allows at baud: for each gauge a one-register data query
// (8 bytes) and its reply (7 bytes) on the wire, and the silence before each of the two.
[[nodiscard]] std::int64_t shortestRoundMs(std::size_t gauges, int baud);
// $XDG_STATE_HOME/zr4620d/spool, else ~/.local/state/zr4620d/spool (%LOCALAPPDATA% on
// Windows); empty when neither is known.
[[nodiscard]] std::string defaultSpoolDir();
// archive.db in the directory that holds the spool's (not in it: the spool's directory holds
// the spool's files alone).
[[nodiscard]] std::string defaultArchivePath(const std::string& spoolDir);
