// The working state that every handler of the window shares; the only link
// between a request and the reply that follows it.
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

struct ExchangeState {
    std::int16_t CommNum = 0;
    std::int16_t CommRate = 0;
    // The names are historical: HiByte holds the CRC's low-order byte, which goes
    // first on the wire, and LoByte the high-order byte.
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    bool portReady = false;
    std::string sentText;
    std::int16_t replyKind = static_cast<std::int16_t>(ReplyKind::None);
    std::int16_t replyLength = 0;
    std::int32_t eventCount = 0;
    std::int16_t paramIndex = 0;

    void setReplyKind(ReplyKind kind) { replyKind = static_cast<std::int16_t>(kind); }
};
