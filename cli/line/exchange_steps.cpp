#include "cli/line/exchange_steps.h"

#include "core/protocol/adapter_echo.h"

namespace {

bool isWrite(const Request& request) {
    return request.type == RequestType::ParamWrite || request.type == RequestType::AddressChange;
}

} // namespace

Bytes ExchangeTry::replyPart() const {
    return Bytes(got.begin() + static_cast<std::ptrdiff_t>(echo), got.end());
}

namespace exchange_steps {

bool tellEcho(const Request& request, ExchangeTry& t, const EchoView& echo, KnownEcho now) {
    if (t.echoTold)
        return false;
    const std::optional<std::size_t> e = echoLength(request, t.got);
    if (!e) {
        // A start of the request: the echo on its way, or a write's short form that begins
        // like it (which completes as one).
        if (echo.expected() || completeLength(request, t.got) == 0)
            return false;
    } else if (*e > 0) {
        if (!echo.expected() && isWrite(request) && t.got.size() == *e && now != KnownEcho::Present)
            return false; // Absent: the gauge's echo reply; Unknown: told at the try's end
        t.echo = *e;
        t.echoTold = true;
        return true;
    }
    t.echoTold = true;
    return false;
}

std::size_t completion(const Request& request, ExchangeTry& t, const EchoView& echo, KnownEcho now,
                       bool& echoFound) {
    echoFound = tellEcho(request, t, echo, now);
    if (!t.echoTold) {
        // Absent is known and the write came back alone: the gauge's own echo.
        if (now == KnownEcho::Absent && isWrite(request) && echoLength(request, t.got) > 0u)
            t.echoTold = true;
        else
            return 0;
    }
    return completeLength(request, t.replyPart());
}

std::size_t heldAtTheEnd(const Request& request, ExchangeTry& t) {
    if (t.echoTold || !isWrite(request) || t.got.size() != request.frame.size() ||
        echoLength(request, t.got) == 0u)
        return 0;
    t.echoTold = true;
    return completeLength(request, t.got);
}

bool usable(const Request& request, const Bytes& block) {
    const ReplyProblem problem = checkReply(request, block).problem;
    return problem == ReplyProblem::None || problem == ReplyProblem::Trailing ||
           problem == ReplyProblem::Exception;
}

Outcome unanswered(TryEnd end, bool interrupted, const Bytes& noise) {
    Outcome out;
    out.noise = noise;
    if (end == TryEnd::LineFailed)
        out.result = Outcome::Result::LineFailed;
    else if (end != TryEnd::Deadline && interrupted)
        out.result = Outcome::Result::Interrupted;
    else
        out.result = noise.empty() ? Outcome::Result::NoReply : Outcome::Result::Invalid;
    out.block = noise;
    out.check = {ReplyProblem::Short, noise.size()};
    return out;
}

Outcome answered(const Request& request, const Bytes& block, const Bytes& noise) {
    Outcome out;
    out.noise = noise;
    out.block = block;
    out.check = checkReply(request, out.block);
    if (out.check.problem == ReplyProblem::Trailing) {
        out.noise.insert(out.noise.begin(),
                         out.block.begin() + static_cast<std::ptrdiff_t>(out.check.used),
                         out.block.end());
        out.block.resize(out.check.used);
        out.check.problem = ReplyProblem::None;
    }
    out.reading = decode(out.block, request.expect, request.startRegister);
    switch (out.check.problem) {
    case ReplyProblem::None:
        out.result = Outcome::Result::Reply;
        break;
    case ReplyProblem::Exception:
        out.result = Outcome::Result::Exception;
        break;
    default:
        out.result = Outcome::Result::Invalid;
        break;
    }
    return out;
}

} // namespace exchange_steps
