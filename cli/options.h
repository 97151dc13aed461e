// The command line's options as typed values. CLI11 binds each straight to its field and
// checks it on the way with the rules of cli/option_rules.h; there is no second pass.
#pragma once

#include "cli/commands/archive_options.h"
#include "cli/commands/calibrate_options.h"
#include "cli/line/echo_mode.h"
#include "cli/monitor/monitor_options.h"
#include "cli/run_options.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

struct Options {
    std::string port;        // "COM4" or a device; empty: from comm.set, else COM4
    std::optional<int> baud; // empty: from comm.set, else 19200
    int address = 1;
    int timeoutMs = 0; // 0: auto, learned from the line
    EchoMode echo = EchoMode::Auto;
    std::optional<int> retries; // empty: the command's own default
    bool json = false;
    bool verbose = false;
    std::string log;
    int connectTimeoutMs = 3000; // a network line's connection and its settings' answers
    bool baudsGiven = false;     // --bauds on the command line, not its default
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
    CertificatesOptions certificates;
    MonitorOptions monitor;
    ArchiveOptions archive;
};

// The options every command takes; declared on the program, and reached after the command
// too (its subcommands fall through to them).
void declareLineOptions(CLI::App& app, Options& o);

// An option whose value is kept as "given or not": the field stays empty unless it is.
template <class T>
CLI::Option* addOptional(CLI::App& app, const std::string& name, std::optional<T>& field,
                         const std::string& help) {
    return app.add_option_function<T>(
        name, [&field](const T& value) { field = value; }, help);
}
