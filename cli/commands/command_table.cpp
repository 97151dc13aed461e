// The table of commands.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/output/translate.h"

#include "cli/exit_status.h"
#include "cli/line/line_choice.h"
#include "cli/option_rules.h"

const std::vector<CommandRow>& commandTable() {
    static const std::vector<CommandRow> table{
        {"find", "",
         N_("the address read at each rate of --bauds until one answers (one gauge "
            "alone on the line)"),
         declareFind, runFind, 0},
        {"scan", "",
         N_("a one-register data query to every address of --range at every rate of "
            "--bauds; lists every gauge that answers"),
         declareScan, runScan, 0},
        {"read", "", N_("the data registers (--count N, 1 to 24, default 3); --watch MS repeats"),
         declareRead, runRead, 1},
        {"coefficient", "[V]", N_("read the coefficient, or write V (0 to 65535) and read it back"),
         declareCoefficient, runCoefficient, 1},
        {"clear", "",
         N_("clear the rain count (--value V to write another value), then check it "
            "reads 0"),
         declareClear, runClear, 1},
        {"set-address", "NEW",
         N_("move the gauge at --address (or the one --find finds) to NEW "
            "(1 to 35), then check both addresses"),
         declareSetAddress, runSetAddress, 1},
        {"batch", "",
         N_("gauge after gauge, each alone on the line: find it, move it to the next "
            "of --addresses, write --coefficient, --clear; a line and a --report row "
            "each"),
         declareBatch, runBatch, 1},
        {"check", "",
         N_("a calibration check: pour --volume ML, count the tips until they settle, "
            "the error against the funnel's; PASS within --limit"),
         declareCheck, runCheck, 1},
        {"calibrate", "",
         N_("the error at each of --intensities (a pour of --volume ML each), its error "
            "curve, a --report row a point and --certificate-data for zr4620d --certificate"),
         declareCalibrate, runCalibrate, 1, nullptr, checkCalibrateFiles},
        {"monitor", "",
         N_("read the gauges of --addresses every --every around the clock; every reading a "
            "record, kept in the spool until delivered to JSON Lines, InfluxDB lines or MQTT"),
         declareMonitor, runMonitor, 1, nullptr, checkMonitorFiles},
        {"certificates", "",
         N_("the laboratory's register of certificates (--lab); with --serial SN that gauge's "
            "drift: its error at each reference intensity and its curve, calibration by "
            "calibration"),
         declareCertificates, nullptr, 0, runCertificates},
        {"archive", "FILE.db totals|readings",
         N_("the monitor's archive, read-only beside a running monitor: totals by local hour "
            "or day (--by), or the readings; --from, --to, --address, --since narrow them"),
         declareArchive, nullptr, 0, runArchive},
    };
    return table;
}

int failureStatus(const Outcome& outcome, Printer& out, const std::string& what) {
    out.note(tr("%1: %2", {what, outcomeMessage(outcome)}));
    return outcomeStatus(outcome);
}

StepOutcome stepFailure(const Outcome& outcome, const std::string& what) {
    const int status = outcomeStatus(outcome);
    return {status == exit_status::kDone ? exit_status::kInvalid : status,
            what + ": " + describeOutcome(outcome)};
}

StepOutcome interruptedAfterWrite() {
    return {exit_status::kInterrupted, "interrupted after the write: state unknown", true};
}

int outcomeStatus(const Outcome& outcome) {
    switch (outcome.result) {
    case Outcome::Result::Reply:
        return exit_status::kDone;
    case Outcome::Result::NoReply:
        return exit_status::kNoReplyOrCheck;
    case Outcome::Result::Interrupted:
        return exit_status::kInterrupted;
    case Outcome::Result::LineFailed:
        return exit_status::kPort;
    case Outcome::Result::Invalid:
    case Outcome::Result::Exception:
        return exit_status::kInvalid;
    }
    return exit_status::kInvalid;
}

CLI::Option* declareBauds(CLI::App& command, Options& o, const std::string& purpose) {
    std::string rates;
    for (int baud : RatesOptions{}.bauds)
        rates += (rates.empty() ? "" : ",") + std::to_string(baud);
    return command
        .add_option("--bauds", o.rates.bauds, tr("%1, with commas (default %2)", {purpose, rates}))
        ->type_name("LIST")
        ->delimiter(',')
        ->transform(
            option_rules::baudRate(tr("%1 (a list with commas)", {tr(option_rules::kRates)})));
}

void declareCsv(CLI::App& command, Options& o) {
    CLI::Option* csv = command.add_flag("--csv", o.csv, tr("results as CSV with a header line"));
    if (CLI::Option* json = command.get_parent()->get_option_no_throw("--json")) {
        // Each command has its own --csv, all excluded by the one --json: its help names
        // the first only, not one "--csv" for each command.
        const bool named = !json->get_excludes().empty();
        csv->excludes(json);
        if (named)
            json->remove_excludes(csv);
    }
}

bool reopenLost(CommandRun& run) {
    const std::string device = currentDevice(run.options);
    return !device.empty() && run.link.reopen(device);
}
