// coefficient and clear: the parameter writes, each checked by reading back its effect.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/exit_status.h"
#include "cli/option_rules.h"
#include "cli/output/translate.h"

namespace {
constexpr int kHintMin = 1;
constexpr int kHintMax = 1000;

// How a write was answered, as what follows it needs to know.
enum class WriteAnswer { Clean, None, NotClean };

// A write is taken in either shape. One that went unanswered, or whose answer does not check
// (garbled, a bad CRC: a bit flipped on the way back), may still have taken effect, which the
// read-back tells: answer says which, and the step goes on.
StepOutcome writeWent(CommandRun& run, const Request& write, WriteAnswer& answer) {
    const Outcome outcome = run.link.exchange(write);
    if (outcome.result == Outcome::Result::Reply) {
        answer = WriteAnswer::Clean;
        if (!outcome.noise.empty())
            run.out.note(tr("bytes around the reply were not read: %1", {hexBytes(outcome.noise)}));
        return {};
    }
    if (outcome.result == Outcome::Result::Interrupted)
        return outcome.sent
                   ? interruptedAfterWrite()
                   : StepOutcome{exit_status::kInterrupted, "interrupted before the write"};
    if (outcome.result == Outcome::Result::NoReply || outcome.result == Outcome::Result::Invalid) {
        run.out.note(tr("the write: %1", {outcomeMessage(outcome)}));
        run.out.note(tr("reading back whether it took effect"));
        answer =
            outcome.result == Outcome::Result::NoReply ? WriteAnswer::None : WriteAnswer::NotClean;
        return {};
    }
    return stepFailure(outcome, "the write");
}

// Writes, then reads back what the write should have changed. A write whose answer was not
// clean is written again (within --retries) only when the read-back shows it not taken.
// readBack: the value read, or a failed step.
template <typename ReadBack, typename Mismatch>
StepOutcome writeAndReadBack(CommandRun& run, const Request& write, int value,
                             const ReadBack& readBack, const Mismatch& mismatch,
                             const char* unanswered, const char* notClean) {
    for (int writesLeft = run.link.retries();; --writesLeft) {
        WriteAnswer answer = WriteAnswer::Clean;
        if (StepOutcome s = writeWent(run, write, answer); !s.done())
            return s;
        int read = 0;
        if (StepOutcome s = readBack(read); !s.done())
            return s;
        if (read == value) {
            if (answer == WriteAnswer::None)
                run.out.note(tr(unanswered));
            else if (answer == WriteAnswer::NotClean)
                run.out.note(tr(notClean));
            return {};
        }
        if (answer != WriteAnswer::Clean && writesLeft > 0) {
            run.out.note(tr("the read-back shows the write not taken: writing again"));
            continue;
        }
        return {exit_status::kNoReplyOrCheck, mismatch(read)};
    }
}
} // namespace

StepOutcome writeCoefficient(CommandRun& run, int address, int value) {
    const auto station = static_cast<std::uint8_t>(address);
    if (value < kHintMin || value > kHintMax)
        run.out.note(tr("warning: %1 lies outside the usual coefficients 1 to 1000",
                        {std::to_string(value)}));
    const auto readBack = [&](int& read) -> StepOutcome {
        const Outcome outcome = run.link.exchange(paramRead(station, 3, kCoefficientReadRegister));
        if (outcome.result == Outcome::Result::Interrupted)
            return interruptedAfterWrite();
        if (outcome.result != Outcome::Result::Reply || !outcome.reading.value)
            return stepFailure(outcome, "reading the coefficient");
        read = *outcome.reading.value;
        return {};
    };
    return writeAndReadBack(
        run, paramWrite(station, kCoefficientWriteRegister, static_cast<std::uint16_t>(value)),
        value, readBack,
        [&](int read) {
            return "wrote " + std::to_string(value) + " but the coefficient reads " +
                   std::to_string(read);
        },
        N_("the write got no reply, but the coefficient reads back as written"),
        N_("the write's answer was not clean, but the coefficient reads back as written"));
}

StepOutcome clearCount(CommandRun& run, int address, int value) {
    const auto station = static_cast<std::uint8_t>(address);
    const auto readBack = [&](int& read) -> StepOutcome {
        const Outcome outcome = run.link.exchange(dataQuery(station, 3, 0, 1));
        if (outcome.result == Outcome::Result::Interrupted)
            return interruptedAfterWrite();
        if (outcome.result != Outcome::Result::Reply || outcome.reading.registers.empty())
            return stepFailure(outcome, "reading the rain count");
        read = outcome.reading.registers.front();
        return {};
    };
    return writeAndReadBack(
        run, paramWrite(station, kClearRegister, static_cast<std::uint16_t>(value)), 0, readBack,
        [](int read) { return "cleared, but the rain count reads " + std::to_string(read); },
        N_("the write got no reply, but the rain count reads 0"),
        N_("the write's answer was not clean, but the rain count reads 0"));
}

void declareCoefficient(CLI::App& command, Options& o) {
    addOptional(command, "V", o.params.coefficient, tr("the coefficient to write (0 to 65535)"))
        ->type_name("")
        ->transform(option_rules::wholeIn(0, 65535, tr("a coefficient is 0 to 65535")));
}

int runCoefficient(CommandRun& run) {
    const Options& o = run.options;
    if (o.params.coefficient) {
        const StepOutcome s = writeCoefficient(run, o.address, *o.params.coefficient);
        if (!s.done()) {
            run.out.note(s.problem);
            return s.status;
        }
    }
    int value = o.params.coefficient.value_or(0);
    if (!o.params.coefficient) {
        const Outcome outcome = run.link.exchange(
            paramRead(static_cast<std::uint8_t>(o.address), 3, kCoefficientReadRegister));
        if (outcome.result != Outcome::Result::Reply || !outcome.reading.value)
            return failureStatus(outcome, run.out, tr("reading the coefficient"));
        value = *outcome.reading.value;
    }
    run.out.result(
        {ResultField::whole("address", o.address),
         ResultField::whole("coefficient", value,
                            o.params.coefficient ? "coefficient {} (written and read back)"
                                                 : "coefficient {}")});
    return exit_status::kDone;
}

void declareClear(CLI::App& command, Options& o) {
    addOptional(command, "--value", o.params.clearValue,
                tr("the value written to the clear register (default 0)"))
        ->type_name("V")
        ->transform(option_rules::wholeIn(0, 65535, tr("a value is 0 to 65535")));
}

int runClear(CommandRun& run) {
    const Options& o = run.options;
    if (const StepOutcome s = clearCount(run, o.address, o.params.clearValue.value_or(0));
        !s.done()) {
        run.out.note(s.problem);
        return s.status;
    }
    run.out.result({ResultField::whole("address", o.address),
                    ResultField::whole("rain_count", 0, "rain count {} (cleared)")});
    return exit_status::kDone;
}
