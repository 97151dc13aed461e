// The 8-byte request frames. Building bytes 0..5 is pure; the requests add the CRC
// through Crc16 so that the exchange state holds it as the window's history expects.
#pragma once

#include "core/protocol/bytes.h"

#include <array>
#include <cstdint>

constexpr std::size_t kFrameSize = 8;
constexpr std::uint8_t kFnWriteSingle = 0x06;
constexpr std::uint8_t kAddressReadStation = 0xFA;
constexpr std::uint8_t kFnAddressRead = 0x25;
constexpr std::uint16_t kParamWriteBase = 0x0A00; // + row + 1
constexpr std::uint16_t kAddressRegister = 0x0B00;

using Frame = std::array<std::uint8_t, kFrameSize>;

[[nodiscard]] inline Bytes toBytes(const Frame& frame) {
    return Bytes(frame.begin(), frame.end());
}
