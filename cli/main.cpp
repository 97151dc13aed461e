// zr4620d-cli: the gauge from a shell. Wiring only: options, the line, the command.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/line/line_choice.h"
#include "cli/line/line_router.h"
#include "cli/line/usb_latency.h"
#include "cli/option_rules.h"
#include "cli/output/clock_text.h"
#include "cli/output/help_format.h"
#include "cli/output/log_file.h"
#include "cli/output/translate.h"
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

constexpr const char* kFooter = N_(R"(
Results go to stdout, one per line; notes, warnings and progress to stderr.
The port and rate default to comm.set in the settings directory (the window's),
else COM4 at 19200. The time-out (--timeout auto) is the wire time of request
and reply at the rate plus 50 ms until a first answer, then the wire time plus
three times the longest wait beyond it seen in the run, at least 5 ms.

Exit status:
  0    done and checked
  1    no reply, or a check failed (after a write; set-address onto an address
       that already answers)
  2    wrong command line (nothing was sent)
  3    the port would not open (comm.set unusable included, a device server
       that cannot be reached or refuses RFC 2217), or the line failed during
       the run (device gone, the server closed the connection, or a line that
       takes no bytes)
  4    a reply came but was invalid or an exception; find when replies collide
       or a reply names no gauge's address
  5    done, but the --log file stopped taking lines (said on stderr)
  130  stopped by Ctrl-C, SIGTERM or SIGHUP; a write whose check had not ended
       is said to be in an unknown state (monitor ends with 0: the end of a
       service's run)
)");

// A word of the command line as CLI11 sees an option: "--bauds=9600" is "--bauds".
std::string optionName(const std::string& word) {
    return word.substr(0, word.find('='));
}

// Whether an option named by word takes the next word as its value.
bool takesNextWord(const CLI::Option* option, const std::string& word) {
    return option && option->get_expected_min() > 0 && word.find('=') == std::string::npos;
}

// CLI11 reports a word that is no command as a missing one, and a command's option before
// the command as a stray value: say which instead. Empty when neither is the trouble.
std::string misplacedWords(int argc, char** argv, const CLI::App& app,
                           const std::vector<CLI::App*>& commands) {
    std::string misplaced; // the first command option before any command
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.size() > 1 && word[0] == '-') {
            const std::string name = optionName(word);
            if (const CLI::Option* own = app.get_option_no_throw(name)) {
                if (takesNextWord(own, word))
                    ++i;
                continue;
            }
            for (const CLI::App* command : commands)
                if (const CLI::Option* option = command->get_option_no_throw(name)) {
                    if (misplaced.empty())
                        misplaced = name;
                    if (takesNextWord(option, word))
                        ++i;
                    break;
                }
            continue;
        }
        if (word.empty() || word[0] == '-')
            continue;
        const CLI::App* given = nullptr;
        for (const CLI::App* command : commands)
            if (word == command->get_name())
                given = command;
        if (!misplaced.empty()) {
            if (given && given->get_option_no_throw(misplaced))
                return tr("%1 belongs after %2", {misplaced, word});
            std::string takers;
            for (const CLI::App* command : commands)
                if (command->get_option_no_throw(misplaced))
                    takers += std::string(takers.empty() ? "" : ", ") + command->get_name();
            return tr("%1 belongs after a command that takes it (%2)", {misplaced, takers});
        }
        if (given)
            return {};
        std::string names;
        for (const CLI::App* command : commands)
            names += std::string(names.empty() ? "" : ", ") + command->get_name();
        return tr("%1: not a command; the commands are %2", {word, names});
    }
    return {};
}

std::string userName() {
    const char* user = std::getenv("USER");
    return user ? user : "";
}

// -v and --log: the link publishes every frame sent and block received.
void traceExchanges(GaugeLink& link, const Options& o, LogFile* log) {
    if (o.verbose)
        link.onExchange([](const ExchangeRecord& r) {
            const bool sent = r.direction == ExchangeRecord::Direction::Sent;
            const std::string line = clockTime() + (sent ? " -> " : " <- ") + hexBytes(r.bytes) +
                                     (r.fate == ExchangeRecord::Fate::Shown ? "" : "  (not read)") +
                                     "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        });
    if (log)
        link.onExchange(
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
    // Before anything else: a stop signal from here on ends the run through its own path.
    installInterruptHandler();
    // Before the options are declared: their help and rules are in the user's language.
    setUpMessageLanguage();
    Options options;
    CLI::App app{tr("zr4620d-cli: the ZR4620D rain gauge from a shell (Modbus RTU over RS-485)."),
                 "zr4620d-cli"};
    app.set_version_flag("--version", std::string("zr4620d-cli ") + ZR_VERSION);
    app.footer(tr(kFooter));
    // Before the commands: each takes its parent's formatter when it is added.
    app.formatter(makeHelpFormatter());
    app.require_subcommand(1, 1);
    declareLineOptions(app, options);
    const std::vector<CommandRow>& table = commandTable();
    std::vector<CLI::App*> commands;
    for (const CommandRow& row : table) {
        CLI::App* command = app.add_subcommand(row.name, tr(row.help))->group(tr("Commands"));
        // The line options may come after the command too.
        command->fallthrough();
        row.declare(*command, options);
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
        const std::string misplaced = misplacedWords(argc, argv, app, commands);
        const std::string text =
            tr("zr4620d-cli: %1 (see --help)",
               {misplaced.empty() ? option_rules::usageMessage(e) : misplaced});
        std::fprintf(stderr, "%s\n", text.c_str());
        return exit_status::kUsage;
    }
    std::size_t chosen = 0;
    while (chosen < commands.size() && !commands[chosen]->parsed())
        ++chosen;
    const CommandRow& row = table.at(chosen);
    if (const CLI::Option* bauds = commands[chosen]->get_option_no_throw("--bauds"))
        options.rates.given = bauds->count() > 0;

    std::unique_ptr<LogFile> log;
    if (!options.log.empty()) {
        std::string problem;
        if (!(log = LogFile::open(options.log, problem))) {
            std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1", {problem}).c_str());
            return exit_status::kUsage;
        }
    }

    if (row.runWithoutLine) {
        Printer printer(stdout, stderr,
                        options.json  ? OutputFormat::Json
                        : options.csv ? OutputFormat::Csv
                                      : OutputFormat::Text);
        return row.runWithoutLine(options, printer);
    }

    if (row.checkBeforeLine) {
        Printer printer(stdout, stderr, OutputFormat::Text);
        if (const int status = row.checkBeforeLine(options, printer); status != exit_status::kDone)
            return status;
    }

    std::string settingsProblem;
    const std::filesystem::path settingsDir = currentSettingsDir(settingsProblem);
    const LineChoice line = chooseLine(options, settingsDir, settingsProblem);
    if (!line.settingsNote.empty())
        std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1", {line.settingsNote}).c_str());
    if (!line.problem.empty()) {
        std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1", {line.problem}).c_str());
        return exit_status::kPort;
    }

    const RateRules rates = rawLineRateRules(options, options.rates.given, line);
    if (!rates.refusal.empty()) {
        std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1 (see --help)", {rates.refusal}).c_str());
        return exit_status::kUsage;
    }
    if (!rates.warning.empty())
        std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1", {rates.warning}).c_str());
    const std::optional<LineAddress> server = networkAddress(line);
    // One rate is all a raw line has: find, scan and batch try that one.
    if (server && server->scheme == LineAddress::Scheme::Raw)
        options.rates.bauds = {line.baud};

    NetworkLineConfig network;
    network.connectTimeoutMs = options.connectTimeoutMs;
    network.opensAtARefusedRate = std::string(row.name) == "find" ||
                                  std::string(row.name) == "scan" ||
                                  std::string(row.name) == "batch";
    network.onLost = [](const std::string& text) {
        std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1.", {text}).c_str());
        std::fflush(stderr);
    };
    InputBound::Note onDropped;
    if (options.verbose)
        onDropped = [](const std::string& text) {
            std::fprintf(stderr, "%s\n", tr("zr4620d-cli: %1", {text}).c_str());
        };
    const std::unique_ptr<SerialLine> serial = makeRoutedLine(network, std::move(onDropped));
    GaugeLink link(*serial, line.device, line.baud);
    if (const std::optional<LineOpenFailure> failure = link.open()) {
        if (interrupted())
            return exit_status::kInterrupted;
        PortFailureSubject subject;
        subject.program = "zr4620d-cli";
        // The window program that maps and lists the ports, as this one was started.
        subject.command = siblingCommand(argc > 0 ? argv[0] : "", "zr4620d");
        subject.port = line.portNumber;
        subject.device = line.device;
        subject.user = userName();
        const std::string text = portFailureText(subject, *failure, translatePortText);
        std::fprintf(stderr, "%s\n", text.c_str());
        return exit_status::kPort;
    }
    link.setTiming(options.timeoutMs, options.retries.value_or(row.defaultRetries));
    link.setEcho(options.echo);
    traceExchanges(link, options, log.get());
    Printer printer(stdout, stderr,
                    options.json  ? OutputFormat::Json
                    : options.csv ? OutputFormat::Csv
                                  : OutputFormat::Text);
    link.onNote([&printer](const std::string& text) { printer.note(text); });
    if (options.verbose)
        link.onTimeoutLearned([&printer](int address, int ms) {
            printer.note(tr("address %1: time-out %2 ms (learned)",
                            {std::to_string(address), std::to_string(ms)}));
        });
    if (options.verbose)
        printer.note(line.portName == line.device
                         ? tr("%1 at %2 baud", {line.device, std::to_string(line.baud)})
                         : tr("%1 is %2 at %3 baud",
                              {line.portName, line.device, std::to_string(line.baud)}));
#ifdef __linux__
    const std::string command = row.name;
    if (!server && (options.verbose || command == "find" || command == "scan"))
        if (const std::string hint = usbLatencyHint("/sys", line.device); !hint.empty())
            printer.note(hint);
#endif
    CommandRun run{options, link, printer, line.portName};
    const int status = row.run(run);
    link.close();
    // Done, but not every exchange is in the log the user asked for: not a success.
    return status == exit_status::kDone && log && log->lost() ? exit_status::kRecordLost : status;
}
