// What the shell program's benches are given on their command line, and the time stamp their
// reports start with.
#pragma once

#include <optional>
#include <string>

namespace benchopt {

struct Options {
    bool quick = false;
    std::string cli; // the programs under test: the built ones unless --cli / --sim name others
    std::string sim;
};

// Reads --quick, --cli PATH, --sim PATH and --help into options (which holds the defaults).
// Nothing when the bench goes on; else the exit status to end with, after usage() was told
// the problem ("" for --help).
[[nodiscard]] std::optional<int> parse(int argc, char** argv, Options& options,
                                       int (*usage)(const char* problem));

// The local time as 2026-12-31T23:59:59.
[[nodiscard]] std::string isoNow();

} // namespace benchopt
