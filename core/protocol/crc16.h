// CRC-16/MODBUS (poly 0x8005 bit-reversed as 0xA001, init 0xFFFF, no final XOR).
#pragma once

#include "core/protocol/bytes.h"
#include "core/session/exchange_state.h"

#include <cstddef>
#include <cstdint>

[[nodiscard]] std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t size);
[[nodiscard]] inline std::uint16_t crc16Modbus(const Bytes& data) {
    return crc16Modbus(data.data(), data.size());
}

// The request's form: the CRC over cmdstring[0..j] goes into state.HiByte (its
// low-order byte, first on the wire) and state.LoByte (high-order byte). A j below 0
// covers nothing.
void Crc16(ExchangeState& state, const std::uint8_t* cmdstring, std::int16_t j);

// Appends the CRC, low-order byte first, as Modbus RTU sends it.
[[nodiscard]] Bytes withCrc(Bytes frame);
// True when the last two bytes are the CRC of the others.
[[nodiscard]] bool crcValid(const Bytes& frame);
