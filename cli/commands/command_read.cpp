// read: the data registers once, or every --watch MS until Ctrl-C.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/option_rules.h"
#include "cli/output/clock_text.h"
#include "cli/output/translate.h"

namespace {
// Opens the line again once its device (a COMn link read again, or the server) takes it;
// false at a stop signal.
bool reopenLine(CommandRun& run) {
    for (;;) {
        const auto next = std::chrono::steady_clock::now() + kReopenEvery;
        if (reopenLost(run))
            return true;
        if (waitUnlessStopped(next))
            return false;
    }
}

std::optional<std::int64_t> registerValue(std::uint16_t value) {
    return value == kNoValue ? std::nullopt : std::optional<std::int64_t>(value);
}

// The rain count with its mm, then register 1, 2, ... by number: in JSON as one array from
// register 0, in CSV a column each, in the text line after the rain.
ResultRecord readingRecord(const Options& o, const Reading& reading, const std::string& time) {
    ResultRecord record;
    if (!time.empty())
        record.push_back(ResultField::words("time", time, "{}  "));
    record.push_back(ResultField::whole("address", o.address).onlyJson());
    const std::optional<std::int64_t> count =
        registerValue(reading.registers.empty() ? kNoValue : reading.registers[0]);
    record.push_back(
        ResultField::whole("rain_count", count, count ? "rain count {}" : "rain count unused"));
    record.push_back(ResultField::number("rain_mm",
                                         count ? std::optional<double>(*count / 5.0) : std::nullopt,
                                         1, count ? " = {} mm" : ""));
    ResultField::WholeList registers;
    for (const std::uint16_t value : reading.registers)
        registers.push_back(registerValue(value));
    record.push_back(ResultField::wholeList("registers", registers));
    // A column for every register asked for, so that each row fits the header.
    for (int k = 1; k < o.read.count; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const bool given = i < registers.size();
        const std::optional<std::int64_t> value = given ? registers[i] : std::nullopt;
        std::string text;
        if (given)
            text = (time.empty() ? "\nregister " : ", register ") + std::to_string(k) +
                   (value ? ": {}" : ": unused");
        record.push_back(
            ResultField::whole("register_" + std::to_string(k), value, text).onlyCsv());
    }
    return record;
}
} // namespace

void declareRead(CLI::App& command, Options& o) {
    using namespace option_rules;
    command.add_option("--count", o.read.count, tr("registers from 0, 1 to 24 (default 3)"))
        ->type_name("N")
        ->transform(wholeIn(1, 24, tr("a count is 1 to 24 registers")));
    addOptional(command, "--watch", o.read.watchMs, tr("read again every MS ms until Ctrl-C"))
        ->type_name("MS")
        ->transform(wholeIn(50, 3600000, tr("an interval is 50 to 3600000 ms")));
    declareCsv(command, o);
}

int runRead(CommandRun& run) {
    const Options& o = run.options;
    const Request request = dataQuery(static_cast<std::uint8_t>(o.address), 3, 0,
                                      static_cast<std::uint16_t>(o.read.count));

    if (!o.read.watchMs) {
        const Outcome outcome = run.link.exchange(request);
        if (outcome.result != Outcome::Result::Reply)
            return failureStatus(outcome, run.out, tr("address %1", {std::to_string(o.address)}));
        if (!outcome.noise.empty())
            run.out.note(tr("bytes around the reply were not read: %1", {hexBytes(outcome.noise)}));
        run.out.result(readingRecord(o, outcome.reading, {}));
        return exit_status::kDone;
    }

    // Each reading starts on the interval's grid, however long the exchange took.
    auto next = std::chrono::steady_clock::now();
    int readings = 0;
    int failures = 0;
    while (!interrupted()) {
        const Outcome outcome = run.link.exchange(request);
        if (outcome.result == Outcome::Result::Interrupted)
            break;
        if (outcome.result == Outcome::Result::LineFailed) {
            ++failures;
            run.out.note(tr("%1 read: %2; opening the line again every 2 s",
                            {isoLocalTime(), outcomeMessage(outcome)}));
            if (!reopenLine(run))
                break;
            run.out.note(tr("%1 read: the line is back", {isoLocalTime()}));
            next = std::chrono::steady_clock::now();
            continue;
        }
        if (outcome.result == Outcome::Result::Reply) {
            ++readings;
            run.out.result(readingRecord(o, outcome.reading, isoLocalTime()));
        } else {
            ++failures;
            run.out.note(tr("%1 address %2: %3",
                            {isoLocalTime(), std::to_string(o.address), outcomeMessage(outcome)}));
        }
        next += std::chrono::milliseconds(*o.read.watchMs);
        // The wait goes through the line, which returns early on Ctrl-C.
        run.link.idleUntil(next);
    }
    run.out.note(tr("interrupted: %1 reading(s), %2 without a valid reply",
                    {std::to_string(readings), std::to_string(failures)}));
    return exit_status::kInterrupted;
}
