// The same cases and words as describeOutcome, each a whole phrase for the translation.
#include "cli/commands/outcome_message.h"

#include "cli/output/translate.h"
#include "core/protocol/protocol.h"

namespace {

const char* problemText(ReplyProblem problem) {
    switch (problem) {
    case ReplyProblem::None:
        return tr("valid");
    case ReplyProblem::Short:
        return tr("too short");
    case ReplyProblem::BadCrc:
        return tr("bad CRC");
    case ReplyProblem::WrongSlave:
        return tr("from another slave address");
    case ReplyProblem::WrongFunction:
        return tr("wrong function code");
    case ReplyProblem::WrongByteCount:
        return tr("wrong byte count");
    case ReplyProblem::Exception:
        return tr("exception");
    case ReplyProblem::Trailing:
        return tr("followed by more bytes");
    }
    return tr("invalid");
}

} // namespace

std::string outcomeMessage(const Outcome& outcome) {
    switch (outcome.result) {
    case Outcome::Result::Reply:
        return tr("valid reply %1", {hexBytes(outcome.block)});
    case Outcome::Result::NoReply:
        return tr("no reply");
    case Outcome::Result::Interrupted:
        return tr("interrupted");
    case Outcome::Result::LineFailed:
        // The line's own words (the system's reason) as it gave them.
        return outcome.lineProblem.empty() ? tr("the line failed (device gone?)")
                                           : outcome.lineProblem;
    case Outcome::Result::Exception: {
        const std::uint8_t code = outcome.reading.exception.value_or(0);
        const std::string name = exceptionName(code);
        const std::string number = std::to_string(code);
        // exceptionName says "exception N" for a code it has no name for.
        if (name == "exception " + number)
            return tr("exception %1", {number});
        return tr("exception %1 (%2)", {number, name});
    }
    case Outcome::Result::Invalid:
        if (outcome.check.problem == ReplyProblem::Short)
            return tr("garbled reply %1 (no valid frame)", {hexBytes(outcome.block)});
        return tr("invalid reply %1 (%2)",
                  {hexBytes(outcome.block), problemText(outcome.check.problem)});
    }
    return {};
}
