// Hex texts of frames and blocks, as the window shows them to engineers.
#pragma once

#include "core/protocol/bytes.h"

#include <cstdint>
#include <string>

// Two uppercase hex digits, always.
[[nodiscard]] std::string FormatHex(std::uint8_t bb);
// Sent text: each group followed by a space, the last one included ("02 03 ").
[[nodiscard]] std::string sentHexText(const Bytes& frame);
// Received text: each group preceded by a space (" 02 03").
[[nodiscard]] std::string receivedHexText(const Bytes& block);
