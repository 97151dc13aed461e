// check: a calibration check. A known volume goes through the funnel while the count is
// polled; once it has settled, the tips counted against the tips the volume should make.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/line/terminal.h"
#include "cli/option_rules.h"
#include "cli/output/clock_text.h"
#include "cli/output/report_file.h"
#include "core/production/calibration.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
constexpr std::chrono::milliseconds kPollEvery{200};
// Without a terminal the progress is a plain line, no more often than this.
constexpr std::chrono::seconds kPlainProgressEvery{2};

// A value as the operator gave it, in its shortest exact form: 628.3, not 628.300000.
std::string shortest(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::string fixed(double value, int decimals, bool sign = false) {
    char text[48];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}

// The intensity so far, by the same rule as the verdict's.
std::optional<double> intensityOf(const TipRecord& record, const Funnel& funnel) {
    if (record.tips < 2 || !record.firstTipMs || *record.lastTipMs <= *record.firstTipMs)
        return std::nullopt;
    return (record.tips - 1) * funnel.resolutionMm /
           (double(*record.lastTipMs - *record.firstTipMs) / 60000.0);
}

class Progress {
public:
    explicit Progress(std::FILE* err) : m_err(err), m_terminal(isTerminal(err)) {}

    void show(const TipRecord& record, const Funnel& funnel) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_terminal && (record.tips == m_shownTips || now < m_nextPlain))
            return;
        m_shownTips = record.tips;
        m_nextPlain = now + kPlainProgressEvery;
        const auto intensity = intensityOf(record, funnel);
        std::fprintf(m_err, "%s%u tips  %s mm  %s mm/min%s", m_terminal ? "\r" : "", record.tips,
                     fixed(record.tips * funnel.resolutionMm, 1).c_str(),
                     intensity ? fixed(*intensity, 1).c_str() : "-", m_terminal ? "\033[K" : "\n");
        std::fflush(m_err);
        m_drawn = m_terminal;
    }
    void end() {
        if (m_drawn)
            std::fputs("\r\033[K", m_err);
        m_drawn = false;
    }

private:
    std::FILE* m_err;
    bool m_terminal;
    bool m_drawn = false;
    std::uint32_t m_shownTips = 0;
    std::chrono::steady_clock::time_point m_nextPlain{};
};
} // namespace

void declareCheck(CLI::App& command, Options& o) {
    using namespace option_rules;
    RunOptions& r = o.runs;
    // Decimals go through from_chars (parseDecimal), not CLI11's locale-bound reading.
    auto decimalOption = [&command](const std::string& name, auto store, const std::string& help) {
        return command.add_option_function<std::string>(
            name, [store](const std::string& text) { store(*parseDecimal(text)); }, help);
    };
    decimalOption(
        "--volume", [&r](double v) { r.volumeMl = v; }, "the volume poured, in mL")
        ->required()
        ->type_name("ML")
        ->check(decimalIn(0, 1e6, false, "a volume is a number of mL above 0"));
    decimalOption(
        "--diameter", [&r](double v) { r.diameterMm = v; },
        "the funnel's diameter in mm (default 200)")
        ->type_name("MM")
        ->check(decimalIn(0, 10000, false, "a diameter is a number of mm above 0"));
    decimalOption(
        "--resolution", [&r](double v) { r.resolutionMm = v; }, "rain per tip in mm (default 0.2)")
        ->type_name("MM")
        ->check(decimalIn(0, 100, false, "a resolution is a number of mm per tip above 0"));
    decimalOption(
        "--limit", [&r](double v) { r.limitPercent = v; },
        "the largest error that passes, in % (default 4)")
        ->type_name("PCT")
        ->check(decimalIn(0, 100, true, "a limit is 0 to 100 %"));
    decimalOption(
        "--settle", [&r](double v) { r.settleSeconds = v; },
        "seconds without a tip that end the pour (default 10)")
        ->type_name("S")
        ->check(decimalIn(0, 3600, false, "a settling time is above 0 and up to 3600 s"));
    command.add_option("--report", r.report, "append the run's row to this CSV file")
        ->type_name("FILE")
        ->check(notEmpty("a report is a file name"));
    command.add_flag("--bom", r.bom, "start a new report with a UTF-8 byte-order mark");
}

int runCheck(CommandRun& run) {
    const Options& o = run.options;
    const RunOptions& r = o.runs;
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
        return failureStatus(first, run.out, "reading the rain count");
    const std::uint16_t startCount = first.reading.registers.front();
    if (startCount == kNoValue) {
        run.out.note("the rain count reads no value (65535); nothing to count from");
        return exit_status::kInvalid;
    }
    run.out.note("rain count " + std::to_string(startCount) + "; pour " + shortest(*r.volumeMl) +
                 " mL now");

    TipCounter counter(startCount);
    Progress progress(run.out.err());
    const auto start = LineClock::now();
    auto lastTip = start;
    auto next = start;
    bool missing = false;
    while (counter.record().tips == 0 ||
           LineClock::now() - lastTip < std::chrono::duration<double>(r.settleSeconds)) {
        next += kPollEvery;
        run.link.idleUntil(next);
        if (interrupted())
            break;
        const Outcome outcome = run.link.exchange(query);
        if (outcome.result == Outcome::Result::Interrupted)
            break;
        if (outcome.result == Outcome::Result::LineFailed) {
            progress.end();
            return failureStatus(outcome, run.out, "polling the rain count");
        }
        if (outcome.result != Outcome::Result::Reply || outcome.reading.registers.empty()) {
            // A missed poll loses no tip: the next one reads the count that includes it.
            if (!missing) {
                progress.end();
                run.out.note("polling the rain count: " + describeOutcome(outcome) +
                             " (still polling)");
            }
            missing = true;
            continue;
        }
        missing = false;
        const auto now = LineClock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        if (counter.add({ms, outcome.reading.registers.front()}) > 0)
            lastTip = now;
        progress.show(counter.record(), funnel);
    }
    progress.end();
    if (interrupted()) {
        run.out.note("interrupted after " + std::to_string(counter.record().tips) +
                     " tip(s); no verdict, no report row");
        return exit_status::kInterrupted;
    }

    const CheckResult c = evaluateCheck(*r.volumeMl, funnel, counter.record(), r.limitPercent);
    const std::string result = c.pass ? "PASS" : "FAIL";
    const std::string reason = "error " + fixed(c.errorPercent, 3) + " % " +
                               (c.pass ? "within" : "beyond") + " ±" + shortest(r.limitPercent) +
                               " %";
    const std::string intensity = c.intensityMmPerMin ? fixed(*c.intensityMmPerMin, 2) : "";
    nlohmann::ordered_json json{{"expected_tips", std::round(c.expectedTips * 1000) / 1000},
                                {"measured_tips", c.measuredTips},
                                {"error_pct", std::round(c.errorPercent * 1000) / 1000}};
    json["intensity_mm_min"] = c.intensityMmPerMin ? nlohmann::ordered_json(std::stod(intensity))
                                                   : nlohmann::ordered_json();
    json["result"] = result;
    run.out.setCsvHeader(
        {"expected_tips", "measured_tips", "error_pct", "intensity_mm_min", "result"});
    run.out.result(
        {"expected tips " + fixed(c.expectedTips, 3) + " (" + fixed(tipVolumeMl(funnel), 3) +
             " mL a tip)\nmeasured tips " + std::to_string(c.measuredTips) + "\nerror " +
             fixed(c.errorPercent, 3, true) + " % (limit ±" + shortest(r.limitPercent) +
             " %)\nintensity " +
             (intensity.empty() ? "- (fewer than two tips apart)" : intensity + " mm/min") + "\n" +
             result,
         {fixed(c.expectedTips, 3), std::to_string(c.measuredTips), fixed(c.errorPercent, 3),
          intensity, result},
         json});
    if (report) {
        const ReportRow row{{"time", isoLocalTime()},
                            {"command", "check"},
                            {"port", run.portName},
                            {"baud", std::to_string(run.link.baud())},
                            {"volume_ml", shortest(*r.volumeMl)},
                            {"diameter_mm", shortest(r.diameterMm)},
                            {"resolution_mm", shortest(r.resolutionMm)},
                            {"limit_pct", shortest(r.limitPercent)},
                            {"expected_tips", fixed(c.expectedTips, 3)},
                            {"measured_tips", std::to_string(c.measuredTips)},
                            {"error_pct", fixed(c.errorPercent, 3)},
                            {"intensity_mm_min", intensity},
                            {"result", result},
                            {"reason", reason}};
        if (!report->append(row, problem)) {
            run.out.note(problem);
            return exit_status::kNoReplyOrCheck;
        }
    }
    return c.pass ? exit_status::kDone : exit_status::kNoReplyOrCheck;
}
