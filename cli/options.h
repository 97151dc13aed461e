// The command line's options as typed values, each checked with a message that names the
// bad part ("--address 300: an address is 1 to 247").
#pragma once

#include "cli/commands/calibrate_options.h"
#include "cli/run_options.h"

#include <optional>
#include <string>
#include <vector>

// As given on the command line; empty where not given.
struct RawOptions {
    std::string port, baud, address, timeout, retries, log;
    bool json = false;
    bool verbose = false;
    // Command options and arguments; each command adds the ones it takes.
    std::string bauds, range, count, watch, value, argument;
    bool csv = false;
    bool find = false;
    RawRunOptions runs;
    CalibrateOptions calibrate;
};

struct Options {
    std::string port;        // "COM4" or a device; empty: from comm.set, else COM4
    std::optional<int> baud; // empty: from comm.set, else 19200
    int address = 1;
    int timeoutMs = 0;          // 0: from the line
    std::optional<int> retries; // empty: the command's own default
    bool json = false;
    bool verbose = false;
    std::string log;
    std::vector<int> bauds{19200, 9600, 14400, 4800};
    int rangeFirst = 1;
    int rangeLast = 35;
    int count = 3;
    std::optional<int> watchMs;
    std::optional<int> value;
    std::optional<int> argument; // coefficient V, set-address NEW
    bool csv = false;
    bool find = false;
    RunOptions runs;
    CalibrateOptions calibrate;
};

// The checked options, or the message for stderr (exit status 2).
struct OptionsCheck {
    Options options;
    std::string error;
};

// argumentName is what the command calls its argument ("V", "NEW"), argumentRange its bounds.
OptionsCheck checkOptions(const RawOptions& raw, const std::string& argumentName = {},
                          int argumentMin = 0, int argumentMax = 0,
                          const std::string& argumentWhat = {});

// The rates a baud rate option takes.
bool isKnownBaud(int baud);

// The one shape of a bad option's message: "--address 300: an address is 1 to 247".
[[nodiscard]] std::string badOption(const std::string& option, const std::string& text,
                                    const std::string& rule);
// A decimal whole number and nothing else: no blanks, no sign but '-'.
[[nodiscard]] std::optional<long> wholeNumber(const std::string& text);
