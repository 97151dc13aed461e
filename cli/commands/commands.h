// The commands of zr4620d-cli: one table of name, arguments, help line, options and the
// function that runs it. A new command is one row here and its function.
#pragma once

#include "cli/line/gauge_link.h"
#include "cli/options.h"
#include "cli/output/printer.h"

#include <CLI/CLI.hpp>

#include <chrono>

#include <string>
#include <vector>

struct CommandRun {
    const Options& options;
    GaugeLink& link;
    Printer& out;
    // The port as the operator named it ("COM4" or the device given), for reports.
    const std::string& portName;
};

struct CommandRow {
    const char* name;
    const char* arguments; // "[V]", "NEW", "" as --help shows them
    const char* help;
    // The command's own options and its argument, on its subcommand.
    void (*declare)(CLI::App& command, Options& o);
    int (*run)(CommandRun& run);
    // Tries after the first when --retries is not given.
    int defaultRetries;
    // A command that reads only files (an archive, a register) runs here instead, before
    // any line is chosen or opened: it works beside a monitor that holds the port.
    int (*runWithoutLine)(const Options& o, Printer& out) = nullptr;
    // Files the command will hold, checked before the line is chosen or opened: a file it
    // cannot use is a wrong command line (status 2) even while another program has the port.
    // The status to end with, or kDone to go on.
    int (*checkBeforeLine)(const Options& o, Printer& out) = nullptr;
};

const std::vector<CommandRow>& commandTable();

// Options that several commands take, declared alike: --bauds with its default rates
// after what the command does with them, and --csv.
CLI::Option* declareBauds(CLI::App& command, Options& o, const std::string& purpose);
void declareCsv(CLI::App& command, Options& o);

// A lost line (an adapter unplugged, a device server away) is opened again this often.
inline constexpr std::chrono::milliseconds kReopenEvery{2000};
// Opens the line again on the device its port names now (a COMn link is read again: the
// adapter may come back under another name); false while that does not open.
bool reopenLost(CommandRun& run);

// The commands' functions, one file each (cli/commands/command_*.cpp).
void declareFind(CLI::App& command, Options& o);
int runFind(CommandRun& run);
void declareScan(CLI::App& command, Options& o);
int runScan(CommandRun& run);
void declareRead(CLI::App& command, Options& o);
int runRead(CommandRun& run);
void declareCoefficient(CLI::App& command, Options& o);
int runCoefficient(CommandRun& run);
void declareClear(CLI::App& command, Options& o);
int runClear(CommandRun& run);
void declareSetAddress(CLI::App& command, Options& o);
int runSetAddress(CommandRun& run);
void declareBatch(CLI::App& command, Options& o);
int runBatch(CommandRun& run);
void declareCheck(CLI::App& command, Options& o);
int runCheck(CommandRun& run);
void declareCalibrate(CLI::App& command, Options& o);
int runCalibrate(CommandRun& run);
void declareMonitor(CLI::App& command, Options& o);
int runMonitor(CommandRun& run);
void declareCertificates(CLI::App& command, Options& o);
int runCertificates(const Options& o, Printer& out);
int checkMonitorFiles(const Options& o, Printer& out);
int checkCalibrateFiles(const Options& o, Printer& out);
void declareArchive(CLI::App& command, Options& o);
int runArchive(const Options& o, Printer& out);

// Shared by the commands: the status an unsuccessful outcome ends with, after saying why
// on stderr ("address 5: no reply").
int failureStatus(const Outcome& outcome, Printer& out, const std::string& what);
// The status alone, without the note.
int outcomeStatus(const Outcome& outcome);

// What one checked step came to: done, or the status and why not (for a note, or for the
// batch's line and report).
struct StepOutcome {
    int status = 0;
    std::string problem;
    // A write went out and its check did not finish: the gauge may or may not have taken it.
    bool stateUnknown = false;
    bool done() const { return status == 0; }
};
// The step of a write that went out, stopped by a stop signal before its check ended.
StepOutcome interruptedAfterWrite();
// "what: no reply" with the outcome's status; a reply that lacks what was asked is invalid.
StepOutcome stepFailure(const Outcome& outcome, const std::string& what);

// The steps that the single commands and the batch share, each checked by reading back.
// Notes along the way go to stderr; the problem is left to the caller.
StepOutcome moveAddress(CommandRun& run, int old, int next);
StepOutcome writeCoefficient(CommandRun& run, int address, int value);
StepOutcome clearCount(CommandRun& run, int address, int value);
// Finds the one gauge on the line by the address read at each rate of options.rates; leaves
// the line at the rate that answered. Returns the status; address and baud when found.
// quiet leaves out the notes of a search that found nothing (the batch asks again and again).
int findGauge(CommandRun& run, int& address, int& baud, bool print, bool quiet = false);
