// What one exchange came to, as the commands read it, and its description for messages.
#pragma once

#include "core/protocol/protocol.h"

#include <string>

struct Outcome {
    enum class Result { Reply, NoReply, Invalid, Exception, Interrupted, LineFailed };
    Result result = Result::NoReply;
    Reading reading;    // Reply and Exception: the reply as decoded
    ReplyCheck check;   // what the checks found in the block that came
    Bytes block;        // the block that came (Invalid too), noise included
    Bytes noise;        // bytes that came around the reply and were not read
    double replyMs = 0; // from sending to the complete reply
    // The request went out whole: a write may have taken effect whatever came back.
    bool sent = false;
    std::string lineProblem; // LineFailed: what the line did, when more is known
};

// A short English description of what went wrong with an outcome ("no reply",
// "bad CRC in 01 03 02 ...", "exception 2 (illegal data address)").
[[nodiscard]] std::string describeOutcome(const Outcome& outcome);
// "01 03 02 00 0C"
[[nodiscard]] std::string hexBytes(const Bytes& bytes);
