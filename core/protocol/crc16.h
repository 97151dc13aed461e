// CRC-16/MODBUS (poly 0x8005 bit-reversed as 0xA001, init 0xFFFF, no final XOR).
#pragma once

#include "core/protocol/bytes.h"

#include <cstddef>
#include <cstdint>

[[nodiscard]] std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t size);
[[nodiscard]] inline std::uint16_t crc16Modbus(const Bytes& data) {
    return crc16Modbus(data.data(), data.size());
}

// Appends the CRC, low-order byte first, as Modbus RTU sends it.
[[nodiscard]] Bytes withCrc(Bytes frame);
// True when the last two bytes are the CRC of the others.
[[nodiscard]] bool crcValid(const Bytes& frame);
