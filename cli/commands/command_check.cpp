// check: a calibration check. A known volume goes through the funnel while the count is
// polled; once it has settled, the tips counted against the tips the volume should make.
#include "cli/commands/commands.h"
#include "cli/commands/pour_count.h"
#include "cli/exit_status.h"
#include "cli/option_rules.h"
#include "cli/output/clock_text.h"
#include "cli/output/number_text.h"
#include "cli/output/report_file.h"
#include "cli/output/translate.h"
#include "core/production/calibration.h"

#include <cmath>

void declareCheck(CLI::App& command, Options& o) {
    using namespace option_rules;
    CheckOptions& r = o.check;
    // Decimals go through from_chars (parseDecimal), not CLI11's locale-bound reading.
    auto decimalOption = [&command](const std::string& name, auto store, const std::string& help) {
        return command.add_option_function<std::string>(
            name, [store](const std::string& text) { store(*parseDecimal(text)); }, help);
    };
    decimalOption(
        "--volume", [&r](double v) { r.volumeMl = v; }, tr("the volume poured, in mL"))
        ->required()
        ->type_name("ML")
        ->check(decimalIn(0, 1e6, false, tr("a volume is a number of mL above 0")));
    decimalOption(
        "--diameter", [&r](double v) { r.diameterMm = v; },
        tr("the funnel's diameter in mm (default 200)"))
        ->type_name("MM")
        ->check(decimalIn(0, 10000, false, tr("a diameter is a number of mm above 0")));
    decimalOption(
        "--resolution", [&r](double v) { r.resolutionMm = v; },
        tr("rain per tip in mm (default 0.2)"))
        ->type_name("MM")
        ->check(decimalIn(0, 100, false, tr("a resolution is a number of mm per tip above 0")));
    decimalOption(
        "--limit", [&r](double v) { r.limitPercent = v; },
        tr("the largest error that passes, in % (default 4)"))
        ->type_name("PCT")
        ->check(decimalIn(0, 100, true, tr("a limit is 0 to 100 %")));
    decimalOption(
        "--settle", [&r](double v) { r.settleSeconds = v; },
        tr("seconds without a tip that end the pour (default 10)"))
        ->type_name("S")
        ->check(decimalIn(0, 3600, false, tr("a settling time is above 0 and up to 3600 s")));
    command.add_option("--report", r.report, tr("append the run's row to this CSV file"))
        ->type_name("FILE")
        ->check(notEmpty(tr("a report is a file name")));
    command.add_flag("--bom", r.bom, tr("start a new report with a UTF-8 byte-order mark"));
}

namespace {
// The run's row: what was asked, and the fields of what came of it.
ReportRow checkRow(const CommandRun& run, const Funnel& funnel, const ReportRow& outcome) {
    const CheckOptions& r = run.options.check;
    ReportRow row{{"time", isoLocalTime()},
                  {"command", "check"},
                  {"port", run.portName},
                  {"baud", std::to_string(run.link.baud())},
                  {"volume_ml", shortest(*r.volumeMl)},
                  {"diameter_mm", shortest(r.diameterMm)},
                  {"resolution_mm", shortest(r.resolutionMm)},
                  {"limit_pct", shortest(r.limitPercent)},
                  {"expected_tips", fixed(expectedTips(*r.volumeMl, funnel), 3)}};
    row.insert(outcome.begin(), outcome.end());
    return row;
}
} // namespace

int runCheck(CommandRun& run) {
    const Options& o = run.options;
    const CheckOptions& r = o.check;
    const Funnel funnel{r.diameterMm, r.resolutionMm};
    std::unique_ptr<ReportWriter> report;
    std::string problem;
    if (!r.report.empty() && !(report = ReportWriter::open(r.report, r.bom, problem))) {
        run.out.note(problem);
        return exit_status::kUsage;
    }
    const Request query = dataQuery(static_cast<std::uint8_t>(o.address), 3, 0, 1);
    const Outcome first = run.link.exchange(query);
    if (first.result != Outcome::Result::Reply || first.reading.registers.empty())
        return failureStatus(first, run.out, tr("reading the rain count"));
    const std::uint16_t startCount = first.reading.registers.front();
    if (startCount == kNoValue) {
        run.out.note(tr("the rain count reads no value (65535); nothing to count from"));
        return exit_status::kInvalid;
    }
    run.out.note(
        tr("rain count %1; pour %2 mL now", {std::to_string(startCount), shortest(*r.volumeMl)}));

    const PourCount pour = countPour(run, startCount, funnel, r.settleSeconds);
    if (pour.status == exit_status::kInterrupted) {
        run.out.note(tr("interrupted after %1 tip(s); no verdict, no report row",
                        {std::to_string(pour.record.tips)}));
        return exit_status::kInterrupted;
    }
    if (pour.status != exit_status::kDone) {
        // A pour without a count is a failed check, and its row says why.
        if (report &&
            !report->append(checkRow(run, funnel, {{"result", "FAIL"}, {"reason", pour.problem}}),
                            problem))
            run.out.note(problem);
        return pour.status;
    }

    const CheckResult c = evaluateCheck(*r.volumeMl, funnel, pour.record, r.limitPercent);
    const std::string result = c.pass ? "PASS" : "FAIL";
    const std::string reason = "error " + fixed(c.errorPercent, 3) + " % " +
                               (c.pass ? "within" : "beyond") + " ±" + shortest(r.limitPercent) +
                               " %";
    const std::string intensity = c.intensityMmPerMin ? fixed(*c.intensityMmPerMin, 2) : "";
    run.out.result({
        ResultField::number("expected_tips", c.expectedTips, 3,
                            "expected tips {} (" + fixed(tipVolumeMl(funnel), 3) + " mL a tip)"),
        ResultField::whole("measured_tips", c.measuredTips, "\nmeasured tips {}"),
        ResultField::number("error_pct", c.errorPercent, 3,
                            "\nerror " + fixed(c.errorPercent, 3, true) + " % (limit ±" +
                                shortest(r.limitPercent) + " %)"),
        ResultField::number("intensity_mm_min", c.intensityMmPerMin, 2,
                            c.intensityMmPerMin ? "\nintensity {} mm/min"
                                                : "\nintensity - (fewer than two tips apart)"),
        ResultField::words("result", result, "\n{}"),
    });
    if (report) {
        const ReportRow row = checkRow(run, funnel,
                                       {{"measured_tips", std::to_string(c.measuredTips)},
                                        {"error_pct", fixed(c.errorPercent, 3)},
                                        {"intensity_mm_min", intensity},
                                        {"result", result},
                                        {"reason", reason}});
        if (!report->append(row, problem)) {
            run.out.note(problem);
            return exit_status::kNoReplyOrCheck;
        }
    }
    return c.pass ? exit_status::kDone : exit_status::kNoReplyOrCheck;
}
