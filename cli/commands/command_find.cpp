// find: the fixed address read, which every gauge answers whatever its address, at each rate
// until one answers. With two gauges on the line their replies collide.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/exit_status.h"
#include "cli/output/translate.h"
#include "core/protocol/crc16.h"

namespace {
bool isGaugeAddress(int address) {
    return address >= 1 && address <= 247;
}

// A collision keeps what all the replies share (FA 25 02 ... 00) and spoils the CRC: a
// block of the reply's length, its head intact. Noise from a wrong rate has another length.
bool looksLikeCollision(const Outcome& outcome) {
    const Bytes& b = outcome.block;
    return outcome.result == Outcome::Result::Invalid && b.size() == 7 && b[0] == 0xFA &&
           b[1] == 0x25 && b[2] == 0x02 && !crcValid(b);
}
} // namespace

void declareFind(CLI::App& command, Options& o) {
    declareBauds(command, o, tr("rates to try in order"));
}

int findGauge(CommandRun& run, int& address, int& baud, bool print, bool quiet) {
    bool garbled = false;
    for (int rate : run.options.rates.bauds) {
        if (!run.link.setBaud(rate)) {
            if (!quiet)
                run.out.note(tr("the line does not take %1 baud", {std::to_string(rate)}));
            continue;
        }
        Outcome outcome = run.link.exchange(addressRead());
        // A slow gauge's answer that comes after the time-out is this rate's, not the next's.
        if (outcome.result == Outcome::Result::NoReply)
            if (Outcome late = run.link.lateAnswer(); late.result != Outcome::Result::NoReply)
                outcome = std::move(late);
        if (outcome.result == Outcome::Result::Interrupted) {
            if (!quiet)
                run.out.note(tr("find: interrupted"));
            return exit_status::kInterrupted;
        }
        if (outcome.result == Outcome::Result::LineFailed)
            return quiet ? outcomeStatus(outcome) : failureStatus(outcome, run.out, "find");
        if (outcome.result == Outcome::Result::Reply && outcome.reading.address &&
            !isGaugeAddress(*outcome.reading.address)) {
            // 0 is the broadcast and 248 up are reserved: a write there would reach every
            // device on the line, or none.
            garbled = true;
            if (!quiet)
                run.out.note(
                    tr("at %1 baud the reply names address %2, which is no gauge's (1 to 247)",
                       {std::to_string(rate), std::to_string(*outcome.reading.address)}));
            continue;
        }
        if (outcome.result == Outcome::Result::Reply && outcome.reading.address) {
            address = *outcome.reading.address;
            baud = rate;
            if (print)
                run.out.result({ResultField::whole("address", address, "address {}"),
                                ResultField::whole("baud", rate, ", {} baud")});
            return exit_status::kDone;
        }
        if (looksLikeCollision(outcome)) {
            if (!quiet)
                run.out.note(
                    tr("at %1 baud %2: more than one gauge seems to answer; find is for one "
                       "gauge alone on the line, use scan to list them",
                       {std::to_string(rate), outcomeMessage(outcome)}));
            return exit_status::kInvalid;
        }
        if (outcome.result != Outcome::Result::NoReply) {
            garbled = true;
            if (!quiet)
                run.out.note(tr("at %1 baud: %2", {std::to_string(rate), outcomeMessage(outcome)}));
        } else if (run.options.verbose && !quiet) {
            run.out.note(tr("at %1 baud: no reply", {std::to_string(rate)}));
        }
    }
    if (!quiet)
        run.out.note(garbled ? tr("no valid reply at any rate tried (replies were garbled)")
                             : tr("no gauge answered at any rate tried"));
    return garbled ? exit_status::kInvalid : exit_status::kNoReplyOrCheck;
}

int runFind(CommandRun& run) {
    int address = 0;
    int baud = 0;
    return findGauge(run, address, baud, true);
}
