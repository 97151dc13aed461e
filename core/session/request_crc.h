// The window's CRC step over a request, kept in the exchange state: the protocol's CRC itself
// knows no state, so that the simulator and the shell program take it without the window's.
#pragma once

#include "core/session/exchange_state.h"

#include <cstdint>

// The CRC over cmdstring[0..j] goes into state.HiByte (its low-order byte, first on the wire)
// and state.LoByte (high-order byte). A j below 0 covers nothing.
void Crc16(ExchangeState& state, const std::uint8_t* cmdstring, std::int16_t j);
