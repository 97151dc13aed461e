// The outcome's words for records and messages: one table of English texts, marked for the
// translation and translated only where a message is shown.
#include "cli/line/outcome.h"

#include "cli/output/translate.h"
#include "core/protocol/hex_text.h"
#include "core/settings/port_failure.h"

namespace {

const char* problemName(ReplyProblem problem) {
    switch (problem) {
    case ReplyProblem::None:
        return N_("valid");
    case ReplyProblem::Short:
        return N_("too short");
    case ReplyProblem::BadCrc:
        return N_("bad CRC");
    case ReplyProblem::WrongSlave:
        return N_("from another slave address");
    case ReplyProblem::WrongFunction:
        return N_("wrong function code");
    case ReplyProblem::WrongByteCount:
        return N_("wrong byte count");
    case ReplyProblem::Exception:
        return N_("exception");
    case ReplyProblem::Trailing:
        return N_("followed by more bytes");
    }
    return N_("invalid");
}

} // namespace

std::string hexBytes(const Bytes& bytes) {
    std::string text = sentHexText(bytes);
    if (!text.empty())
        text.pop_back();
    return text;
}

std::string describeOutcome(const Outcome& outcome, const OutcomeTranslation& translate) {
    const auto words = [&translate](const char* text, const std::vector<std::string>& args = {}) {
        return fillTextArguments(translate ? translate(text) : std::string(text), args);
    };
    switch (outcome.result) {
    case Outcome::Result::Reply:
        return words(N_("valid reply %1"), {hexBytes(outcome.block)});
    case Outcome::Result::NoReply:
        return words(N_("no reply"));
    case Outcome::Result::Interrupted:
        return words(N_("interrupted"));
    case Outcome::Result::LineFailed:
        if (outcome.writeTimedOutMs > 0)
            return words(N_("the line did not take the request within %1 ms (a device that does "
                            "not read, or flow control holding it)"),
                         {std::to_string(outcome.writeTimedOutMs)});
        return words(N_("the line failed (device gone?)"));
    case Outcome::Result::Exception: {
        const std::uint8_t code = outcome.reading.exception.value_or(0);
        const std::string name = exceptionName(code);
        const std::string number = std::to_string(code);
        // exceptionName says "exception N" for a code it has no name for.
        if (name == "exception " + number)
            return words(N_("exception %1"), {number});
        return words(N_("exception %1 (%2)"), {number, name});
    }
    case Outcome::Result::Invalid:
        if (outcome.check.problem == ReplyProblem::Short)
            return words(N_("garbled reply %1 (no valid frame)"), {hexBytes(outcome.block)});
        return words(N_("invalid reply %1 (%2)"),
                     {hexBytes(outcome.block), words(problemName(outcome.check.problem))});
    }
    return {};
}
