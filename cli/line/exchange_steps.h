// The steps of one exchange that decide from bytes alone, apart from the line that reads
// them: what of a try's bytes is the adapter's echo, when the reply is complete, and what the
// exchange came to. GaugeLink drives them over the line; each can be tried from a table.
#pragma once

#include "cli/line/echo_mode.h"
#include "cli/line/outcome.h"
#include "core/protocol/protocol.h"

#include <cstddef>

// What the link knows of the adapter's echo under --echo auto.
enum class KnownEcho { Unknown, Absent, Present };

// What the link expects of the adapter for one exchange: fixed when the request goes out.
struct EchoView {
    EchoMode mode = EchoMode::Auto;
    KnownEcho known = KnownEcho::Unknown;
    // The echo is to come before any reply (--echo on, or auto once it was seen).
    [[nodiscard]] bool expected() const {
        return mode == EchoMode::On || (mode == EchoMode::Auto && known == KnownEcho::Present);
    }
};

// One try: the bytes it read, the adapter's echo included, and how much of their start has
// been told to be that echo.
struct ExchangeTry {
    Bytes got;
    std::size_t echo = 0;  // the echo's length at the start of got, once told
    bool echoTold = false; // whether got's start has been told echo or reply

    explicit ExchangeTry(EchoMode mode) : echoTold(mode == EchoMode::Off) {}
    // What follows the echo: the reply, once the echo is told.
    [[nodiscard]] Bytes replyPart() const;
    // What of the try is not the adapter's echo: dropped as noise when the try ends unanswered.
    [[nodiscard]] Bytes notEcho() const { return echoTold ? replyPart() : got; }
};

// How a try's read ended.
enum class TryEnd {
    Complete,     // a reply (or what its length says is one) is in
    HeldToTheEnd, // the write came back alone and whole: taken at the try's end
    Deadline,     // the try's time (or the pause before a retry) ran out
    LineFailed,
    Interrupted,
    Unsent, // a try after the first did not go out
};

namespace exchange_steps {

// Tells the adapter's echo at the start of t.got once the bytes allow (sets t.echoTold, and
// t.echo when they are the echo). The echo comes first and whole: skipped, never the reply.
// Under auto a write coming back alone may still be the gauge's own echo reply. True when an
// echo was told just now: the caller publishes it and notes the adapter.
bool tellEcho(const Request& request, ExchangeTry& t, const EchoView& echo, KnownEcho now);

// The length of the complete reply after the echo; 0 while more must come. echoFound: as
// tellEcho's result.
std::size_t completion(const Request& request, ExchangeTry& t, const EchoView& echo, KnownEcho now,
                       bool& echoFound);

// At a try's end, with nothing complete: the write came back whole and nothing followed.
// With no echo known that is the gauge's own echo reply, as without --echo (the command's
// read-back checks it); the reply's length, else 0.
std::size_t heldAtTheEnd(const Request& request, ExchangeTry& t);

// Whether a complete block answers the request: a reply or an exception from the gauge asked,
// whole and with its CRC. What is not is retried.
[[nodiscard]] bool usable(const Request& request, const Bytes& block);

// What an exchange came to when no reply completed. interrupted: Ctrl-C had come when it
// ended; a try that had run out its time is a time-out all the same.
Outcome unanswered(TryEnd end, bool interrupted, const Bytes& noise);

// What an exchange came to with a complete block: checked against the request, bytes beyond
// a whole reply moved to the noise, decoded.
Outcome answered(const Request& request, const Bytes& block, const Bytes& noise);

} // namespace exchange_steps
