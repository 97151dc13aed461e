// The kinds of reply a request leaves the exchange waiting for, with their names in one
// table beside them (the exchange log and the command line print them).
#pragma once

#include <cstdint>
#include <string>

enum class ReplyKind : std::int16_t {
    None = 0,
    Data = 1,
    ParamRead = 2,
    ParamWrite = 3,
    // There is no 4: the gauge tool has always numbered the address reply 5.
    Address = 5,
};

// "Data", "ParamRead", ...; a code outside the enum prints as its number.
[[nodiscard]] std::string replyKindName(ReplyKind kind);
