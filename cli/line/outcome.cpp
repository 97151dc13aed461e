// The outcome's words for messages and notes.
#include "cli/line/outcome.h"

#include "core/protocol/hex_text.h"

namespace {

const char* problemName(ReplyProblem problem) {
    switch (problem) {
    case ReplyProblem::None:
        return "valid";
    case ReplyProblem::Short:
        return "too short";
    case ReplyProblem::BadCrc:
        return "bad CRC";
    case ReplyProblem::WrongSlave:
        return "from another slave address";
    case ReplyProblem::WrongFunction:
        return "wrong function code";
    case ReplyProblem::WrongByteCount:
        return "wrong byte count";
    case ReplyProblem::Exception:
        return "exception";
    case ReplyProblem::Trailing:
        return "followed by more bytes";
    }
    return "invalid";
}
} // namespace

std::string hexBytes(const Bytes& bytes) {
    std::string text = sentHexText(bytes);
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string describeOutcome(const Outcome& outcome) {
    switch (outcome.result) {
    case Outcome::Result::Reply:
        return "valid reply " + hexBytes(outcome.block);
    case Outcome::Result::NoReply:
        return "no reply";
    case Outcome::Result::Interrupted:
        return "interrupted";
    case Outcome::Result::LineFailed:
        return outcome.lineProblem.empty() ? "the line failed (device gone?)" : outcome.lineProblem;
    case Outcome::Result::Exception: {
        const std::uint8_t code = outcome.reading.exception.value_or(0);
        const std::string name = exceptionName(code);
        const std::string number = "exception " + std::to_string(code);
        return name == number ? number : number + " (" + name + ")";
    }
    case Outcome::Result::Invalid:
        if (outcome.check.problem == ReplyProblem::Short)
            return "garbled reply " + hexBytes(outcome.block) + " (no valid frame)";
        return std::string("invalid reply ") + hexBytes(outcome.block) + " (" +
               problemName(outcome.check.problem) + ")";
    }
    return {};
}
