// zr4620d-cli: the gauge from a shell. Wiring only: options, the line, the command.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/line/line_choice.h"
#include "cli/output/clock_text.h"
#include "cli/output/help_format.h"
#include "cli/output/log_file.h"
#include "cli/utf8_arguments.h"
#include "core/session/exchange_record.h"
#include "core/settings/port_failure.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

constexpr const char* kFooter = R"(
Results go to stdout, one per line; notes, warnings and progress to stderr.
The port and rate default to comm.set in the settings directory (the window's),
else COM4 at 19200. The time-out defaults to the wire time of request and reply
at the rate plus 50 ms for a USB adapter's latency.

Exit status:
  0    done and checked
  1    no reply, or a check failed (after a write; set-address onto an address
       that already answers)
  2    wrong command line (nothing was sent)
  3    the port would not open, or the line failed during the run (device gone)
  4    a reply came but was invalid or an exception; find when replies collide
  5    done, but the --log file stopped taking lines (said on stderr)
  130  interrupted by Ctrl-C
)";

void addLineOptions(CLI::App& app, RawOptions& raw) {
    app.add_option("--port", raw.port, "COMn or a device (default: comm.set's port, else COM4)")
        ->type_name("PORT");
    app.add_option("--baud", raw.baud, "baud rate (default: comm.set's rate, else 19200)")
        ->type_name("N");
    app.add_option("--address", raw.address, "slave address, 1 to 247 (default 1)")->type_name("N");
    app.add_option("--timeout", raw.timeout, "time-out of one try in ms (default: from the rate)")
        ->type_name("MS");
    app.add_option("--retries", raw.retries, "tries after the first (default 1; find and scan: 0)")
        ->type_name("N");
    app.add_flag("--json", raw.json, "one JSON object per result per line");
    app.add_flag("-v,--verbose", raw.verbose, "every frame as hex on stderr, with the time");
    app.add_option("--log", raw.log, "append every exchange to FILE as the window's CSV log")
        ->type_name("FILE");
}

// CLI11 reports a word that is no command as a missing one: name the word instead.
std::string unknownCommand(int argc, char** argv, const std::vector<CommandRow>& table) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--port" || word == "--baud" || word == "--address" || word == "--timeout" ||
            word == "--retries" || word == "--log") {
            ++i;
            continue;
        }
        if (word.empty() || word[0] == '-')
            continue;
        for (const CommandRow& row : table)
            if (word == row.name)
                return {};
        std::string names;
        for (const CommandRow& row : table)
            names += std::string(names.empty() ? "" : ", ") + row.name;
        return word + ": not a command; the commands are " + names;
    }
    return {};
}

std::string userName() {
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// -v and --log: the session publishes every frame sent and block received.
void traceExchanges(GaugeLink& link, const Options& o, LogFile* log) {
    if (o.verbose)
        link.session().onExchange([](const ExchangeRecord& r) {
            const bool sent = r.direction == ExchangeRecord::Direction::Sent;
            const std::string line = clockTime() + (sent ? " -> " : " <- ") + hexBytes(r.bytes) +
                                     (r.fate == ExchangeRecord::Fate::Shown ? "" : "  (not read)") +
                                     "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        });
    if (log)
        link.session().onExchange(
            [log](const ExchangeRecord& r) { log->record(exchangeLogLine(isoLocalTime(), r)); });
}

} // namespace

int main(int narrowArgc, char** narrowArgv) {
    Utf8Arguments arguments(narrowArgc, narrowArgv);
    const int argc = arguments.argc();
    char** argv = arguments.argv();
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    RawOptions raw;
    CLI::App app{"zr4620d-cli: the ZR4620D rain gauge from a shell (Modbus RTU over RS-485).",
                 "zr4620d-cli"};
    app.set_version_flag("--version", std::string("zr4620d-cli ") + ZR_VERSION);
    app.footer(kFooter);
    // Before the commands: each takes its parent's formatter when it is added.
    app.formatter(makeHelpFormatter());
    app.require_subcommand(1, 1);
    addLineOptions(app, raw);
    const std::vector<CommandRow>& table = commandTable();
    std::vector<CLI::App*> commands;
    for (const CommandRow& row : table) {
        CLI::App* command = app.add_subcommand(row.name, row.help)->group("Commands");
        // The line options may come after the command too.
        command->fallthrough();
        row.declare(*command, raw);
        commands.push_back(command);
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string unknown = unknownCommand(argc, argv, table);
        std::fprintf(stderr, "zr4620d-cli: %s (see --help)\n",
                     unknown.empty() ? e.what() : unknown.c_str());
        return exit_status::kUsage;
    }
    std::size_t chosen = 0;
    while (chosen < commands.size() && !commands[chosen]->parsed())
        ++chosen;
    const CommandRow& row = table.at(chosen);

    const OptionsCheck check =
        checkOptions(raw, row.argumentName, row.argumentMin, row.argumentMax, row.argumentRule);
    if (!check.error.empty()) {
        std::fprintf(stderr, "zr4620d-cli: %s (see --help)\n", check.error.c_str());
        return exit_status::kUsage;
    }
    const Options& options = check.options;

    std::unique_ptr<LogFile> log;
    if (!options.log.empty()) {
        std::string problem;
        if (!(log = LogFile::open(options.log, problem))) {
            std::fprintf(stderr, "zr4620d-cli: %s\n", problem.c_str());
            return exit_status::kUsage;
        }
    }

    std::string settingsProblem;
    const std::filesystem::path settingsDir = currentSettingsDir(settingsProblem);
    const LineChoice line = chooseLine(options, settingsDir, settingsProblem);
    if (!line.problem.empty()) {
        std::fprintf(stderr, "zr4620d-cli: %s\n", line.problem.c_str());
        return exit_status::kPort;
    }

    installInterruptHandler();
    const std::unique_ptr<SerialLine> serial = makeSystemSerialLine();
    LinePort port(*serial, line.device, line.baud);
    if (!port.setPortOpen(true)) {
        const LineOpenFailure& f = *port.openFailure();
        const std::string text = portFailureText("zr4620d-cli", line.portNumber, line.device,
                                                 f.failure, f.reason, f.group, userName());
        std::fprintf(stderr, "%s\n", text.c_str());
        return exit_status::kPort;
    }
    GaugeLink link(port);
    link.setTiming(options.timeoutMs, options.retries.value_or(row.defaultRetries));
    traceExchanges(link, options, log.get());
    Printer printer(stdout, stderr,
                    options.json  ? OutputFormat::Json
                    : options.csv ? OutputFormat::Csv
                                  : OutputFormat::Text);
    if (options.verbose)
        printer.note(line.portName + " is " + line.device + " at " + std::to_string(line.baud) +
                     " baud");
    CommandRun run{options, link, printer, line.portName};
    const int status = row.run(run);
    port.setPortOpen(false);
    // Done, but not every exchange is in the log the user asked for: not a success.
    return status == exit_status::kDone && log && log->lost() ? exit_status::kRecordLost : status;
}
