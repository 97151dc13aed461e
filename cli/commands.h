// The commands of zr4620d-cli: one table of name, arguments, help line, options and the
// function that runs it. A new command is one row here and its function.
#pragma once

#include "cli/gauge_link.h"
#include "cli/options.h"
#include "cli/printer.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct CommandRun {
    const Options& options;
    GaugeLink& link;
    Printer& out;
};

struct CommandSpec {
    const char* name;
    const char* arguments; // "[V]", "NEW", "" as --help shows them
    const char* help;
    // The command's own options and its argument, on its subcommand.
    void (*declare)(CLI::App& command, RawOptions& raw);
    int (*run)(CommandRun& run);
    // Tries after the first when --retries is not given.
    int defaultRetries;
    // The argument's name, bounds and rule for its message.
    const char* argumentName;
    int argumentMin;
    int argumentMax;
    const char* argumentRule;
};

const std::vector<CommandSpec>& commandTable();

// The commands' functions, one file each (cli/command_*.cpp).
void declareFind(CLI::App& command, RawOptions& raw);
int runFind(CommandRun& run);
void declareScan(CLI::App& command, RawOptions& raw);
int runScan(CommandRun& run);
void declareRead(CLI::App& command, RawOptions& raw);
int runRead(CommandRun& run);
void declareCoefficient(CLI::App& command, RawOptions& raw);
int runCoefficient(CommandRun& run);
void declareClear(CLI::App& command, RawOptions& raw);
int runClear(CommandRun& run);
void declareSetAddress(CLI::App& command, RawOptions& raw);
int runSetAddress(CommandRun& run);

// Shared by the commands: the status an unsuccessful outcome ends with, after saying why
// on stderr ("address 5: no reply").
int failureStatus(const Outcome& outcome, Printer& out, const std::string& what);
// Finds the one gauge on the line by the address read at each rate of options.bauds; leaves
// the line at the rate that answered. Returns the status; address and baud when found.
int findGauge(CommandRun& run, int& address, int& baud, bool print);
