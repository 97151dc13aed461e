// Which device and rate the command line uses: --port and --baud, else comm.set in the
// settings directory (the window's), else COM4 at 19200. COMn goes through the links of
// the settings directory on POSIX and is \\.\COMn on Windows.
#pragma once

#include "cli/line/line_options.h"
#include "core/network/line_address.h"

#include <filesystem>
#include <optional>
#include <string>

struct LineChoice {
    int portNumber = 0;   // COMn's n, 0 for a device given by its path
    std::string portName; // "COM4" or the device as given
    std::string device;   // what the system opens
    int baud = 19200;
    std::string problem; // why no line could be chosen (exit status 3)
    // What is wrong with comm.set, when the choice needed it (a note for stderr).
    std::string settingsNote;
};

// settingsDir is empty when there is none (problem then says why, if it is needed).
LineChoice chooseLine(const LineOptions& options, const std::filesystem::path& settingsDir,
                      const std::string& settingsProblem);

// The settings directory of the running program, by the core's rule: portable beside the
// program, the user's ~/.config/zr4620d when installed. problem says why there is none.
std::filesystem::path currentSettingsDir(std::string& problem);

// The device behind the port's name now, empty while it leads nowhere: for a command that
// opens its line again after the device went away.
[[nodiscard]] std::string currentDevice(const LineOptions& options);

// The device server behind the chosen line, when it is one (tcp://, rfc2217://, or a COMn
// link that leads to such an address).
[[nodiscard]] std::optional<LineAddress> networkAddress(const LineChoice& line);

// A raw TCP line runs at the server's rate, which the program can neither set nor learn:
// trying several rates there would report the one rate under every name, so --bauds (given
// on the command line: baudsGiven) is refused (refusal, status 2); a single rate is what the
// waits are timed by, and without --baud the assumed rate is said (warning). Both empty for
// any other line.
struct RateRules {
    std::string refusal;
    std::string warning;
};
[[nodiscard]] RateRules rawLineRateRules(const LineOptions& options, bool baudsGiven,
                                         const LineChoice& line);
