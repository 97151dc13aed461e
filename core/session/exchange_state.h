// The working state that every handler of the window shares; the only link
// between a request and the reply that follows it.
#pragma once

#include "core/protocol/reply_kind.h"

#include <cstdint>
#include <string>

struct ExchangeState {
    std::int16_t CommNum = 0;
    std::int16_t CommRate = 0;
    // HiByte, LoByte and sentText are the window's documented exchange state; kept even where
    // nothing in this program reads them back. The names are historical: HiByte holds the
    // CRC's low-order byte, which goes first on the wire, and LoByte the high-order byte.
    std::int32_t HiByte = 0;
    std::uint8_t LoByte = 0;
    bool portReady = false;
    std::string sentText;
    ReplyKind replyKind = ReplyKind::None;
    std::int16_t replyLength = 0;
    std::int32_t eventCount = 0;
    std::int16_t paramIndex = 0;
};
