// What one exchange came to, as the commands read it, and its description for messages.
#pragma once

#include "core/protocol/protocol.h"

#include <functional>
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
    // LineFailed: the request did not go out within this many ms (0: the line failed otherwise).
    int writeTimedOutMs = 0;
};

// Puts one of describeOutcome's English texts (%1, %2 not yet filled in) into the user's
// language; empty: keep the English, as records, reports and batch rows must for the scripts
// that read them.
using OutcomeTranslation = std::function<std::string(const char* text)>;

// A short description of what an outcome came to ("no reply", "invalid reply 01 03 02 ...
// (bad CRC)", "exception 2 (illegal data address)"), in English unless translate is given.
[[nodiscard]] std::string describeOutcome(const Outcome& outcome,
                                          const OutcomeTranslation& translate = {});
// "01 03 02 00 0C"
[[nodiscard]] std::string hexBytes(const Bytes& bytes);
