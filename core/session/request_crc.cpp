#include "core/session/request_crc.h"

#include "core/protocol/crc16.h"

void Crc16(ExchangeState& state, const std::uint8_t* cmdstring, std::int16_t j) {
    const std::size_t count = j < 0 ? 0 : static_cast<std::size_t>(j) + 1;
    const std::uint16_t crc = crc16Modbus(cmdstring, count);
    state.HiByte = crc & 0xFF;
    state.LoByte = static_cast<std::uint8_t>(crc >> 8);
}
