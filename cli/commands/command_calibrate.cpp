// calibrate: the gauge's error at several constant intensities and its error curve. Each
// intensity is one pour, counted as check counts one; the points go to the report as they are
// done, so that a run cut short keeps them.
#include "cli/commands/commands.h"
#include "cli/commands/lab_choice.h"
#include "cli/commands/pour_count.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/line/terminal.h"
#include "cli/option_rules.h"
#include "cli/output/calibration_record.h"
#include "cli/output/certificate_dates.h"
#include "cli/output/certificate_register.h"
#include "cli/output/clock_text.h"
#include "cli/output/lab_profile.h"
#include "cli/output/number_text.h"
#include "cli/output/report_file.h"
#include "cli/output/translate.h"
#include "core/files/file_name.h"
#include "core/files/replace_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {
// The settling time is at least this many of the point's tip intervals: at 0.5 mm/min a tip
// comes every 24 s, far beyond the default 10 s.
constexpr double kSettleIntervals = 3.0;

std::string knownFunnels() {
    std::string list;
    for (double d : kKnownFunnelsMm)
        list += (list.empty() ? "" : ", ") + shortest(d);
    return list;
}

// The checks that need more than one value; as the parser's own, before anything is sent.
void checkTogether(const CalibrateOptions& c) {
    if (c.intensities.size() > kMaxCalibrationPoints)
        throw CLI::ValidationError("--intensities", "at most " +
                                                        std::to_string(kMaxCalibrationPoints) +
                                                        " intensities, one pour each");
    for (std::size_t i = 1; i < c.intensities.size(); ++i)
        if (!(c.intensities[i] > c.intensities[i - 1]))
            throw CLI::ValidationError("--intensities",
                                       "intensities rise from the first to the last, each once");
    const double tips = expectedTips(c.volumeMl, Funnel{c.funnelMm});
    if (tips < 1.0)
        throw CLI::ValidationError("--volume", shortest(c.volumeMl) + " mL is " + fixed(tips, 3) +
                                                   " tips through " + shortest(c.funnelMm) +
                                                   " mm: too small for one tip");
    if (!c.certificateData.empty() && std::filesystem::exists(c.certificateData))
        throw CLI::ValidationError("--certificate-data",
                                   c.certificateData + " exists; a certificate's data is never "
                                                       "written over");
}

// A number above low and at most high; the message says the rule in words ("0: a volume is a
// number of mL above 0").
CLI::Validator above(double low, double high, std::string rule) {
    return CLI::Validator(
        [low, high, rule](std::string& text) {
            const auto v = option_rules::parseDecimal(text);
            return v && *v > low && *v <= high ? std::string() : text + ": " + rule;
        },
        "");
}

const CLI::Validator kNotEmpty(
    [](std::string& text) { return text.empty() ? std::string("an empty value") : std::string(); },
    "");

// Through the one replacing writer: synced, renamed into place whole, a link replaced and
// never followed.
bool writeCertificateData(const std::string& path, const std::string& text, std::string& problem) {
    std::string reason;
    if (replaceFileWith(path, text + '\n', reason))
        return true;
    problem = tr("--certificate-data %1: %2", {path, reason});
    return false;
}

// Enter on a terminal; anything else goes on at once. False on Ctrl-C or end of input.
bool waitForEnter(const CalibrateOptions& c) {
    if (c.noPrompt || !isTerminal(stdin))
        return !interrupted();
    std::fputs(tr("press Enter when the flow runs, Ctrl-C to stop: "), stderr);
    std::fflush(stderr);
    char line[256];
    const bool got = std::fgets(line, sizeof line, stdin) != nullptr;
    return got && !interrupted();
}

// The columns that every point's row has, done or failed.
ReportRow pointColumns(const CommandRun& run, const CalibrationRecord& r, std::size_t index) {
    return {{"time", isoLocalTime()},
            {"command", "calibrate"},
            {"port", run.portName},
            {"baud", std::to_string(run.link.baud())},
            {"sequence", std::to_string(index + 1) + "/" + std::to_string(r.intensities.size())},
            {"found_address", std::to_string(r.address)},
            {"coefficient", r.coefficient ? std::to_string(*r.coefficient) : ""},
            {"volume_ml", shortest(r.volumeMl)},
            {"diameter_mm", shortest(r.funnel.diameterMm)},
            {"resolution_mm", shortest(r.funnel.resolutionMm)},
            {"limit_pct", shortest(r.limitPercent)}};
}

ReportRow pointRow(const CommandRun& run, const CalibrationRecord& r, std::size_t index) {
    const IntensityPoint& p = r.points[index];
    ReportRow row = pointColumns(run, r, index);
    row.insert(
        {{"expected_tips", fixed(p.expectedTips, 3)},
         {"measured_tips", std::to_string(p.tips)},
         {"error_pct", fixed(p.errorPercent, 3)},
         {"intensity_mm_min",
          p.measuredIntensityMmPerMin ? fixed(*p.measuredIntensityMmPerMin, 3) : ""},
         {"reference_mm_min", shortest(p.intensityMmPerMin)},
         {"result", p.pass ? "PASS" : "FAIL"},
         {"reason", "error " + fixed(p.errorPercent, 3) + " % " + (p.pass ? "within" : "beyond") +
                        " ±" + shortest(r.limitPercent) + " %"}});
    const PointFigures f = pointFigures(r, p);
    row["result"] = conformityName(f.conformity);
    row["decision_rule"] = ruleName(r.rule);
    if (f.u) {
        row["u_expanded_pct"] = fixed(f.u->expandedPercent, 3);
        row["u_relative_pct"] = fixed(f.u->relativeExpandedPercent, 3);
    }
    return row;
}

// The row of a point whose pour has no count: failed, with why.
ReportRow failedPointRow(const CommandRun& run, const CalibrationRecord& r, std::size_t index,
                         const std::string& problem) {
    ReportRow row = pointColumns(run, r, index);
    row.insert({{"expected_tips", fixed(expectedTips(r.volumeMl, r.funnel), 3)},
                {"reference_mm_min", shortest(r.intensities[index])},
                {"result", "FAIL"},
                {"reason", problem}});
    return row;
}

// The run's last row: the curve and the verdict over all points.
ReportRow curveRow(const CommandRun& run, const CalibrationRecord& r) {
    const auto curve = curveOf(r);
    std::string reason = curve ? "curve " + std::string(kCurveExpression) + " over " +
                                     std::to_string(r.points.size()) + " points"
                               : "no curve: " + std::string(r.points.size() < kMinCurvePoints
                                                                ? "fewer than three points"
                                                                : "no power law fits");
    if (!r.complete)
        reason += "; " + (r.stopReason.empty()
                              ? "interrupted after " + std::to_string(r.points.size()) + " of " +
                                    std::to_string(r.intensities.size()) + " points"
                              : r.stopReason);
    return {{"time", isoLocalTime()},
            {"command", "calibrate"},
            {"port", run.portName},
            {"baud", std::to_string(run.link.baud())},
            {"sequence", "curve"},
            {"found_address", std::to_string(r.address)},
            {"volume_ml", shortest(r.volumeMl)},
            {"diameter_mm", shortest(r.funnel.diameterMm)},
            {"resolution_mm", shortest(r.funnel.resolutionMm)},
            {"limit_pct", shortest(r.limitPercent)},
            {"curve_alpha", curve ? fixed(curve->alpha, 6) : ""},
            {"curve_beta", curve ? fixed(curve->beta, 6) : ""},
            {"result", verdictOf(r)},
            {"reason", reason},
            {"decision_rule", ruleName(r.rule)},
            {"document", r.number.empty() ? std::string("record") : r.number}};
}
} // namespace

void declareCalibrate(CLI::App& command, Options& o) {
    CalibrateOptions& c = o.calibrate;
    command
        .add_option("--intensities", c.intensities,
                    tr("the intensities to pour, in mm/min, rising, with commas"))
        ->required()
        ->delimiter(',')
        ->check(above(0, 10000, "an intensity is above 0 and at most 10000 mm/min"))
        ->type_name("LIST");
    command.add_option("--volume", c.volumeMl, tr("the volume poured at each intensity, in mL"))
        ->required()
        ->check(above(0, 1e6, "a volume is a number of mL above 0"))
        ->type_name("ML");
    command
        .add_option("--diameter,--funnel-mm", c.funnelMm,
                    tr("the funnel's diameter in mm, one of %1 (default 200); --funnel-mm is "
                       "the same option",
                       {knownFunnels()}))
        ->check(CLI::Validator(
            [](std::string& text) {
                double d = 0;
                return CLI::detail::lexical_cast(text, d) && isKnownFunnel(d)
                           ? std::string()
                           : "not a known funnel (" + knownFunnels() + " mm)";
            },
            ""))
        ->type_name("MM");
    command
        .add_option("--limit", c.limitPercent,
                    tr("the largest error that passes, in % (default 4)"))
        ->check(above(0, 100, "a limit is above 0 and at most 100 %"))
        ->type_name("PCT");
    command
        .add_option("--settle", c.settleSeconds,
                    tr("seconds without a tip that end a pour, at least 3 tip intervals "
                       "(default 10)"))
        ->check(above(0, 3600, "a settling time is above 0 and at most 3600 s"))
        ->type_name("S");
    command
        .add_option("--report", c.report, tr("append a row per point and the curve's to this CSV"))
        ->required()
        ->check(kNotEmpty)
        ->type_name("FILE");
    command
        .add_option("--certificate-data", c.certificateData,
                    tr("write the certificate's data to this new JSON file"))
        ->check(kNotEmpty)
        ->type_name("FILE");
    command.add_option("--operator", c.operatorName, tr("who calibrates, for the certificate"))
        ->check(kNotEmpty)
        ->type_name("NAME");
    command.add_option("--station", c.station, tr("the station or lab, for the certificate"))
        ->check(kNotEmpty)
        ->type_name("NAME");
    command
        .add_option("--lab", c.lab,
                    tr("the laboratory profile (JSON; default lab.json in the settings "
                       "directory when it exists)"))
        ->check(kNotEmpty)
        ->type_name("FILE");
    command.add_option("--serial", c.serial, tr("the gauge's serial number, for the certificate"))
        ->check(kNotEmpty)
        ->type_name("SN");
    command.add_option("--model", c.model, tr("the gauge's model (default ZR4620D)"))
        ->check(kNotEmpty)
        ->type_name("NAME");
    command.add_option("--customer", c.customer, tr("whose gauge it is, for the certificate"))
        ->check(kNotEmpty)
        ->type_name("NAME");
    command
        .add_option("--checked-by", c.checkedBy,
                    tr("who checks the calibration, for the certificate"))
        ->check(kNotEmpty)
        ->type_name("NAME");
    command
        .add_option_function<std::string>(
            "--water-temperature",
            [&c](const std::string& text) {
                c.waterTemperatureC = *option_rules::parseDecimal(text);
            },
            tr("the water's temperature in °C during the run (0 to 40)"))
        ->check(option_rules::decimalIn(0, 40, true, tr("a water temperature is 0 to 40 °C")))
        ->type_name("C");
    command
        .add_option("--decision", c.decision,
                    tr("the decision rule: simple (the error within the limit) or guarded (the "
                       "error and its U within the limit) (default simple)"))
        ->check(CLI::Validator(
            [](std::string& text) {
                return text == "simple" || text == "guarded" ? std::string()
                                                             : text + ": simple or guarded";
            },
            ""))
        ->type_name("RULE");
    command.add_flag("--no-prompt", c.noPrompt, tr("go on to each pour without waiting for Enter"));
    command.add_flag("--bom", c.bom, tr("start a new report with a UTF-8 byte-order mark"));
    command.callback([&c] { checkTogether(c); });
}

namespace {
// Under the register's lock: the next number, the history of this serial's earlier
// certificates, and the data written as <number>.json. The data handed back are the
// certificate's, or the record's when the register gave no number.
nlohmann::ordered_json issue(CalibrationRecord& record, Printer& out) {
    if (!missingForCertificate(record).empty())
        return certificateJson(record);
    const auto date = plainDate(record.time, record.timeZone);
    const int year = date ? std::stoi(date->substr(0, 4)) : 1970;
    nlohmann::ordered_json data;
    std::string problem;
    const auto number = issueCertificate(
        record.lab->registerDir, record.lab->numberPrefix, year,
        [&](const std::string& n, const std::vector<RegisteredCertificate>& earlier) {
            record.number = n;
            record.history = nlohmann::ordered_json::array();
            for (const RegisteredCertificate& e : earlier) {
                const auto& item = e.data.contains("item") ? e.data["item"] : nlohmann::json();
                if (item.is_object() && item.contains("serial") && item["serial"].is_string() &&
                    item["serial"].get<std::string>() == record.serial)
                    record.history.push_back(historyEntry(e));
            }
            data = certificateJson(record);
            return data.dump(2) + "\n";
        },
        problem);
    if (!number) {
        out.note(tr("the register gave no number, so this is a record: %1", {problem}));
        record.number.clear();
        record.history = nlohmann::ordered_json::array();
        record.registerProblems.push_back(problem);
        return certificateJson(record);
    }
    if (!problem.empty())
        out.note(tr("certificate %1 is in the register, but its counter was not advanced: %2",
                    {*number, problem}));
    return data;
}
} // namespace

int checkCalibrateFiles(const Options& o, Printer& out) {
    // The profile is the operator's to mend, whatever the line does: said before the port
    // is opened, so that a bad profile is not hidden behind an unplugged adapter.
    const CalibrateOptions& c = o.calibrate;
    std::optional<LabProfile> lab;
    if (!loadLab(c.lab, lab, out))
        return exit_status::kUsage;
    if (c.decision == "guarded" && !lab) {
        out.note(tr("--decision guarded: a guard band of U needs the laboratory profile "
                    "(--lab), whose reference's uncertainty U rests on"));
        return exit_status::kUsage;
    }
    return exit_status::kDone;
}

int runCalibrate(CommandRun& run) {
    const CalibrateOptions& c = run.options.calibrate;
    // Checked before the line opened (checkCalibrateFiles); read again for the run, as the
    // file is now.
    std::optional<LabProfile> lab;
    if (!loadLab(c.lab, lab, run.out))
        return exit_status::kUsage;
    CalibrationRecord record;
    record.lab = lab;
    record.serial = c.serial;
    record.model = c.model;
    record.customer = c.customer;
    record.checkedBy = c.checkedBy;
    record.waterTemperatureC = c.waterTemperatureC;
    record.rule = c.decision == "guarded" ? DecisionRule::Guarded : DecisionRule::Simple;
    record.pollSeconds = std::chrono::duration<double>(kPollEvery).count();
    record.time = isoLocalTime();
    record.port = run.portName;
    record.address = run.options.address;
    record.station = c.station;
    record.operatorName = c.operatorName;
    // The gauge's resolution, 0.2 mm a tip, as the window's "×0.2mm".
    record.funnel = Funnel{c.funnelMm};
    record.volumeMl = c.volumeMl;
    record.limitPercent = c.limitPercent;
    record.intensities = c.intensities;
    record.timeZone =
        lab && !lab->timeZone.empty() ? lab->timeZone : offsetOf(record.time).value_or("+00:00");
    if (const auto warning = resolutionWarning(record))
        run.out.note(
            tr("one tip is %1 % of the %2 tips expected, at least half the ±%3 % "
               "limit; %4 mL or more at each intensity would make it a quarter of the limit",
               {fixed(100.0 / expectedTips(record.volumeMl, record.funnel), 3),
                fixed(expectedTips(record.volumeMl, record.funnel), 3),
                shortest(record.limitPercent), fixed(enoughVolumeMl(record), 2)}));

    std::string problem;
    const std::unique_ptr<ReportWriter> report = ReportWriter::open(c.report, c.bom, problem);
    if (!report) {
        run.out.note(problem);
        return exit_status::kUsage;
    }
    const auto station = static_cast<std::uint8_t>(record.address);
    const Outcome coefficient = run.link.exchange(paramRead(station, 3, kCoefficientReadRegister));
    if (coefficient.result != Outcome::Result::Reply || !coefficient.reading.value)
        return failureStatus(coefficient, run.out, tr("reading the coefficient"));
    record.coefficient = *coefficient.reading.value;
    const bool json = run.out.format() == OutputFormat::Json;

    int status = exit_status::kDone;
    for (std::size_t i = 0; i < c.intensities.size(); ++i) {
        const double intensity = c.intensities[i];
        run.out.note(
            tr("point %1 of %2: pour %3 mL at %4 mL/min (%5 mm/min)",
               {std::to_string(i + 1), std::to_string(c.intensities.size()), shortest(c.volumeMl),
                fixed(referenceFlowMlPerMin(intensity, record.funnel), 3), shortest(intensity)}));
        if (!waitForEnter(c)) {
            status = exit_status::kInterrupted;
            break;
        }
        const std::string at =
            "point " + std::to_string(i + 1) + " of " + std::to_string(c.intensities.size());
        const Outcome first = run.link.exchange(dataQuery(station, 3, 0, 1));
        if (first.result == Outcome::Result::Interrupted) {
            status = exit_status::kInterrupted;
            break;
        }
        if (first.result != Outcome::Result::Reply || first.reading.registers.empty()) {
            status = failureStatus(first, run.out, tr("reading the rain count"));
            record.stopReason =
                (first.result == Outcome::Result::LineFailed ? "line lost at " : "stopped at ") +
                at + ": reading the rain count: " + describeOutcome(first);
            break;
        }
        const std::uint16_t startCount = first.reading.registers.front();
        if (startCount == kNoValue) {
            run.out.note(tr("the rain count reads no value (65535); nothing to count from"));
            status = exit_status::kInvalid;
            record.stopReason = "stopped at " + at + ": the rain count reads no value (65535)";
            break;
        }
        const double tipSeconds = record.funnel.resolutionMm / intensity * 60.0;
        const double settle = std::max(c.settleSeconds, kSettleIntervals * tipSeconds);
        const PourCount pour = countPour(run, startCount, record.funnel, settle);
        if (pour.status == exit_status::kInterrupted) {
            status = pour.status;
            break;
        }
        if (pour.status != exit_status::kDone) {
            status = pour.status;
            record.stopReason =
                (pour.status == exit_status::kPort ? "line lost at " : "stopped at ") + at + ": " +
                pour.problem;
            if (!report->append(failedPointRow(run, record, i, pour.problem), problem))
                run.out.note(problem);
            break;
        }
        record.points.push_back(
            evaluatePoint(intensity, c.volumeMl, record.funnel, pour.record, c.limitPercent));
        if (!json)
            run.out.lines(pointLine(record, record.points.back()));
        if (!report->append(pointRow(run, record, i), problem)) {
            run.out.note(problem);
            status = exit_status::kNoReplyOrCheck;
            break;
        }
    }
    record.complete = record.points.size() == c.intensities.size();
    if (!record.stopReason.empty())
        run.out.note(
            tr("%1 of %2 points done, kept; the run is marked incomplete",
               {std::to_string(record.points.size()), std::to_string(c.intensities.size())}));
    if (status == exit_status::kInterrupted)
        run.out.note(
            tr("interrupted: %1 of %2 points done, kept; the run is marked incomplete",
               {std::to_string(record.points.size()), std::to_string(c.intensities.size())}));

    record.issueTime = isoLocalTime();
    const nlohmann::ordered_json data = issue(record, run.out);
    if (json) {
        run.out.document(data);
    } else {
        const auto& missing = data["document"]["missing"];
        std::string document = "record (no certificate: ";
        for (std::size_t i = 0; i < missing.size(); ++i)
            document.append(i ? ", " : "").append(missing[i].get<std::string>());
        document.append(")");
        if (!record.number.empty())
            document = "certificate " + record.number + " (" +
                       utf8FromPath(pathFromUtf8(record.lab->registerDir) /
                                    pathFromUtf8(record.number + ".json")) +
                       ")";
        run.out.lines(curveText(record) + "\n" + document + "\n" + verdictOf(record));
    }
    if (!report->append(curveRow(run, record), problem)) {
        run.out.note(problem);
        if (status == exit_status::kDone)
            status = exit_status::kNoReplyOrCheck;
    }
    if (!c.certificateData.empty() &&
        !writeCertificateData(c.certificateData, data.dump(2), problem)) {
        run.out.note(problem);
        if (status == exit_status::kDone)
            status = exit_status::kNoReplyOrCheck;
    }
    if (status != exit_status::kDone)
        return status;
    // A certificate that the register could not take is not done, whatever its verdict.
    if (!record.registerProblems.empty())
        return exit_status::kNoReplyOrCheck;
    return verdictOf(record) == "PASS" ? exit_status::kDone : exit_status::kNoReplyOrCheck;
}
