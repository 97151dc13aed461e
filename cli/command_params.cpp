// coefficient and clear: the parameter writes, each checked by reading back its effect.
#include "cli/commands.h"
#include "cli/exit_status.h"

namespace {
constexpr int kHintMin = 1;
constexpr int kHintMax = 1000;

// A write is taken in either shape; one that went unanswered may still have taken effect,
// which the read-back tells.
bool writeWent(CommandRun& run, const Request& write, int& status) {
    const Outcome outcome = run.link.exchange(write);
    if (outcome.result == Outcome::Result::Reply) {
        if (!outcome.noise.empty())
            run.out.note("bytes around the reply were not read: " + hexBytes(outcome.noise));
        return true;
    }
    status = failureStatus(outcome, run.out, "the write");
    if (outcome.result == Outcome::Result::NoReply) {
        run.out.note("reading back whether it took effect");
        return true;
    }
    return false;
}
} // namespace

void declareCoefficient(CLI::App& command, RawOptions& raw) {
    command.add_option("V", raw.argument, "the coefficient to write (0 to 65535)")->type_name("");
}

int runCoefficient(CommandRun& run) {
    const Options& o = run.options;
    const auto station = static_cast<std::uint8_t>(o.address);
    run.out.setCsvHeader({"address", "coefficient"});
    int status = exit_status::kDone;
    if (o.argument) {
        if (*o.argument < kHintMin || *o.argument > kHintMax)
            run.out.note("warning: " + std::to_string(*o.argument) +
                         " lies outside the usual coefficients 1 to 1000");
        if (!writeWent(run,
                       paramWrite(station, kCoefficientWriteRegister,
                                  static_cast<std::uint16_t>(*o.argument)),
                       status))
            return status;
    }
    const Outcome outcome = run.link.exchange(paramRead(station, 3, kCoefficientReadRegister));
    if (outcome.result != Outcome::Result::Reply || !outcome.reading.value)
        return failureStatus(outcome, run.out, "reading the coefficient");
    const int value = *outcome.reading.value;
    if (o.argument && value != *o.argument) {
        run.out.note("wrote " + std::to_string(*o.argument) + " but the coefficient reads " +
                     std::to_string(value));
        return exit_status::kNoReplyOrCheck;
    }
    if (o.argument && status != exit_status::kDone)
        run.out.note("the write got no reply, but the coefficient reads back as written");
    run.out.result(
        {"coefficient " + std::to_string(value) + (o.argument ? " (written and read back)" : ""),
         {std::to_string(o.address), std::to_string(value)},
         {{"address", o.address}, {"coefficient", value}}});
    return exit_status::kDone;
}

void declareClear(CLI::App& command, RawOptions& raw) {
    command.add_option("--value", raw.value, "the value written to the clear register (default 0)")
        ->type_name("V");
}

int runClear(CommandRun& run) {
    const Options& o = run.options;
    const auto station = static_cast<std::uint8_t>(o.address);
    run.out.setCsvHeader({"address", "rain_count"});
    int status = exit_status::kDone;
    if (!writeWent(
            run,
            paramWrite(station, kClearRegister, static_cast<std::uint16_t>(o.value.value_or(0))),
            status))
        return status;
    const Outcome outcome = run.link.exchange(dataQuery(station, 3, 0, 1));
    if (outcome.result != Outcome::Result::Reply || outcome.reading.registers.empty())
        return failureStatus(outcome, run.out, "reading the rain count");
    const int count = outcome.reading.registers.front();
    if (count != 0) {
        run.out.note("cleared, but the rain count reads " + std::to_string(count));
        return exit_status::kNoReplyOrCheck;
    }
    if (status != exit_status::kDone)
        run.out.note("the write got no reply, but the rain count reads 0");
    run.out.result({"rain count 0 (cleared)",
                    {std::to_string(o.address), "0"},
                    {{"address", o.address}, {"rain_count", 0}}});
    return exit_status::kDone;
}
