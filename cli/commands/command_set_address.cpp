// set-address: moves a gauge to a new address, refused while another gauge answers there,
// and checked afterwards from both sides.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/exit_status.h"
#include "cli/option_rules.h"
#include "cli/output/translate.h"

namespace {
constexpr int kFirstGauge = 1;
constexpr int kLastGauge = 247;

Outcome probe(CommandRun& run, int address) {
    return run.link.exchange(dataQuery(static_cast<std::uint8_t>(address), 3, 0, 1));
}

bool answered(const Outcome& outcome) {
    return outcome.result != Outcome::Result::NoReply &&
           outcome.result != Outcome::Result::Interrupted &&
           outcome.result != Outcome::Result::LineFailed;
}
} // namespace

void declareSetAddress(CLI::App& command, Options& o) {
    addOptional(command, "NEW", o.setAddress.newAddress, tr("the new address (1 to 35)"))
        ->required()
        ->type_name("")
        ->transform(option_rules::wholeIn(1, 35, tr("a new address is 1 to 35")));
    CLI::Option* find = command.add_flag("--find", o.setAddress.find,
                                         tr("move the gauge that find finds (alone on the line)"));
    declareBauds(command, o, tr("with --find: rates to try"))->needs(find);
}

namespace {
// After a write whose answer was not clean: where the gauge answers now, from both sides.
enum class Moved { Yes, No, Unknown, Interrupted };

struct TwoSided {
    Moved moved = Moved::Unknown;
    Outcome atNew;
    Outcome atOld;
};

TwoSided checkBothSides(CommandRun& run, int old, int next) {
    TwoSided c;
    c.atNew = probe(run, next);
    if (c.atNew.result == Outcome::Result::Interrupted) {
        c.moved = Moved::Interrupted;
        return c;
    }
    c.atOld = probe(run, old);
    if (c.atOld.result == Outcome::Result::Interrupted) {
        c.moved = Moved::Interrupted;
        return c;
    }
    const bool newReads = c.atNew.result == Outcome::Result::Reply;
    const bool oldReads = c.atOld.result == Outcome::Result::Reply;
    if (newReads && !answered(c.atOld))
        c.moved = Moved::Yes;
    else if (oldReads && !answered(c.atNew))
        c.moved = Moved::No;
    return c;
}
} // namespace

StepOutcome moveAddress(CommandRun& run, int old, int next) {
    // Address 0 is the broadcast: every device on the line would take the new address.
    if (old < kFirstGauge || old > kLastGauge)
        return {exit_status::kInvalid,
                "address " + std::to_string(old) + " is no gauge's; nothing written"};
    // Nothing is written while the new address is taken: two gauges would share it.
    const Outcome taken = probe(run, next);
    if (taken.result == Outcome::Result::Interrupted)
        return {exit_status::kInterrupted, "interrupted before the write"};
    if (answered(taken))
        return {exit_status::kNoReplyOrCheck, "address " + std::to_string(next) +
                                                  " already answers (" + describeOutcome(taken) +
                                                  "); nothing written"};
    // A write whose answer was not clean is written again only once the check has shown the
    // gauge still at the old address, never twice in a row.
    for (int writesLeft = run.link.retries();; --writesLeft) {
        const Outcome write = run.link.exchange(
            addressChange(static_cast<std::uint8_t>(old), static_cast<std::uint8_t>(next)));
        if (write.result == Outcome::Result::Interrupted)
            return write.sent
                       ? interruptedAfterWrite()
                       : StepOutcome{exit_status::kInterrupted, "interrupted before the write"};
        if (write.result == Outcome::Result::Reply) {
            if (write.block.size() == 6 && write.reading.address && *write.reading.address != next)
                run.out.note(tr("the gauge answered with address %1 instead of %2",
                                {std::to_string(*write.reading.address), std::to_string(next)}));
            const Outcome atNew = probe(run, next);
            if (atNew.result == Outcome::Result::Interrupted)
                return interruptedAfterWrite();
            if (atNew.result != Outcome::Result::Reply)
                return {exit_status::kNoReplyOrCheck,
                        "check failed: address " + std::to_string(next) + " gives " +
                            describeOutcome(atNew),
                        true};
            const Outcome atOld = probe(run, old);
            if (atOld.result == Outcome::Result::Interrupted)
                return interruptedAfterWrite();
            if (answered(atOld))
                return {exit_status::kNoReplyOrCheck,
                        "check failed: the old address " + std::to_string(old) +
                            " still answers (" + describeOutcome(atOld) + ")",
                        true};
            return {};
        }
        if (write.result != Outcome::Result::NoReply && write.result != Outcome::Result::Invalid)
            return stepFailure(write, "the address change");
        // No answer, or one that does not check (a bit flipped on the way back): the gauge
        // may have moved. Only the check says where it is.
        if (write.result == Outcome::Result::NoReply)
            run.out.note(tr("the address change got no reply; checking whether it took effect"));
        else
            run.out.note(tr("the address change got %1; checking whether it took effect",
                            {outcomeMessage(write)}));
        const TwoSided c = checkBothSides(run, old, next);
        switch (c.moved) {
        case Moved::Interrupted:
            return interruptedAfterWrite();
        case Moved::Yes:
            run.out.note(write.result == Outcome::Result::NoReply
                             ? tr("the change got no reply, but both addresses check out")
                             : tr("the change got no clean reply, but both addresses check out"));
            return {};
        case Moved::No:
            if (writesLeft > 0) {
                run.out.note(tr("the gauge still answers at %1: writing the change again",
                                {std::to_string(old)}));
                continue;
            }
            return {exit_status::kNoReplyOrCheck, "check failed: address " + std::to_string(next) +
                                                      " gives " + describeOutcome(c.atNew) +
                                                      ", the gauge still answers at " +
                                                      std::to_string(old) + "; not moved"};
        case Moved::Unknown:
            break;
        }
        return {exit_status::kNoReplyOrCheck,
                "check failed: address " + std::to_string(next) + " gives " +
                    describeOutcome(c.atNew) + ", the old address " + std::to_string(old) +
                    " gives " + describeOutcome(c.atOld) + "; state unknown",
                true};
    }
}

int runSetAddress(CommandRun& run) {
    const Options& o = run.options;
    const int next = *o.setAddress.newAddress;
    int old = o.address;
    if (o.setAddress.find) {
        int baud = 0;
        if (const int status = findGauge(run, old, baud, false); status != exit_status::kDone)
            return status;
        run.out.note(
            tr("found address %1 at %2 baud", {std::to_string(old), std::to_string(baud)}));
    }
    if (const StepOutcome s = moveAddress(run, old, next); !s.done()) {
        if (!s.problem.empty())
            run.out.note(s.problem);
        return s.status;
    }
    run.out.result({ResultField::whole("old_address", old, "address {}"),
                    ResultField::whole("new_address", next, " -> {}")});
    return exit_status::kDone;
}
