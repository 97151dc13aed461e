// read: the data registers once, or every --watch MS until Ctrl-C.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/option_rules.h"
#include "cli/output/clock_text.h"
#include "cli/output/translate.h"

namespace {
std::string registerText(std::uint16_t value) {
    return value == kNoValue ? "unused" : std::to_string(value);
}

nlohmann::ordered_json registerJson(std::uint16_t value) {
    return value == kNoValue ? nlohmann::ordered_json() : nlohmann::ordered_json(value);
}

// The rain count with its mm, then register 1, 2, ... by number.
ResultLine readingLine(const Options& o, const Reading& reading, const std::string& time) {
    ResultLine line;
    const std::uint16_t count = reading.registers.empty() ? kNoValue : reading.registers[0];
    std::string rain = count == kNoValue
                           ? "rain count unused"
                           : "rain count " + std::to_string(count) + " = " + rainMm(count) + " mm";
    if (!time.empty()) {
        line.csv.push_back(time);
        line.json["time"] = time;
    }
    line.json["address"] = o.address;
    line.json["rain_count"] = registerJson(count);
    line.json["rain_mm"] = count == kNoValue ? nlohmann::ordered_json()
                                             : nlohmann::ordered_json(std::stod(rainMm(count)));
    line.csv.push_back(count == kNoValue ? "" : std::to_string(count));
    line.csv.push_back(count == kNoValue ? "" : rainMm(count));
    nlohmann::ordered_json registers = nlohmann::ordered_json::array();
    std::string others;
    for (std::size_t k = 0; k < reading.registers.size(); ++k) {
        registers.push_back(registerJson(reading.registers[k]));
        if (k == 0)
            continue;
        line.csv.push_back(reading.registers[k] == kNoValue ? ""
                                                            : std::to_string(reading.registers[k]));
        others += (time.empty() ? "\nregister " : ", register ") + std::to_string(k) + ": " +
                  registerText(reading.registers[k]);
    }
    line.json["registers"] = registers;
    line.text = (time.empty() ? "" : time + "  ") + rain + others;
    return line;
}
} // namespace

void declareRead(CLI::App& command, Options& o) {
    using namespace option_rules;
    command.add_option("--count", o.count, tr("registers from 0, 1 to 24 (default 3)"))
        ->type_name("N")
        ->transform(wholeIn(1, 24, tr("a count is 1 to 24 registers")));
    addOptional(command, "--watch", o.watchMs, tr("read again every MS ms until Ctrl-C"))
        ->type_name("MS")
        ->transform(wholeIn(50, 3600000, tr("an interval is 50 to 3600000 ms")));
    declareCsv(command, o);
}

int runRead(CommandRun& run) {
    const Options& o = run.options;
    const Request request =
        dataQuery(static_cast<std::uint8_t>(o.address), 3, 0, static_cast<std::uint16_t>(o.count));
    std::vector<std::string> header{"rain_count", "rain_mm"};
    for (int k = 1; k < o.count; ++k)
        header.push_back("register_" + std::to_string(k));
    if (o.watchMs)
        header.insert(header.begin(), "time");
    run.out.setCsvHeader(header);

    if (!o.watchMs) {
        const Outcome outcome = run.link.exchange(request);
        if (outcome.result != Outcome::Result::Reply)
            return failureStatus(outcome, run.out, tr("address %1", {std::to_string(o.address)}));
        if (!outcome.noise.empty())
            run.out.note(tr("bytes around the reply were not read: %1", {hexBytes(outcome.noise)}));
        run.out.result(readingLine(o, outcome.reading, {}));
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
        if (outcome.result == Outcome::Result::LineFailed)
            return failureStatus(outcome, run.out, "read");
        if (outcome.result == Outcome::Result::Reply) {
            ++readings;
            run.out.result(readingLine(o, outcome.reading, isoLocalTime()));
        } else {
            ++failures;
            run.out.note(tr("%1 address %2: %3",
                            {isoLocalTime(), std::to_string(o.address), outcomeMessage(outcome)}));
        }
        next += std::chrono::milliseconds(*o.watchMs);
        // The wait goes through the line, which returns early on Ctrl-C.
        run.link.idleUntil(next);
    }
    run.out.note(tr("interrupted: %1 reading(s), %2 without a valid reply",
                    {std::to_string(readings), std::to_string(failures)}));
    return exit_status::kInterrupted;
}
