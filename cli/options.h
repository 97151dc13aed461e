// The command line's options as typed values. CLI11 binds each straight to its field and
// checks it on the way with the rules of cli/option_rules.h; there is no second pass.
#pragma once

#include "cli/commands/archive_options.h"
#include "cli/commands/batch_options.h"
#include "cli/commands/calibrate_options.h"
#include "cli/commands/check_options.h"
#include "cli/commands/params_options.h"
#include "cli/commands/rates_options.h"
#include "cli/commands/read_options.h"
#include "cli/commands/scan_options.h"
#include "cli/commands/set_address_options.h"
#include "cli/line/line_options.h"
#include "cli/monitor/monitor_options.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <vector>

// The line's own options, the general ones of the output, and each command's beside it.
struct Options : LineOptions {
    bool json = false;
    bool verbose = false;
    std::string log;
    bool csv = false;
    RatesOptions rates;
    ScanOptions scan;
    ReadOptions read;
    ParamsOptions params;
    SetAddressOptions setAddress;
    BatchOptions batch;
    CheckOptions check;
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
