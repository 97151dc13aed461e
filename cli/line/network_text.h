// The sentences of the network lines, in one place and in the user's language: why a connection to
// a serial device server was not made or was lost, each naming the server (host and port).
#pragma once

#include "cli/line/socket.h"
#include "core/network/line_address.h"

#include <cstdint>
#include <string>

// Why the connection was not made: the reason part of "... did not open: REASON".
[[nodiscard]] std::string connectFailureText(const LineAddress& address, const NetFailure& failure,
                                             int connectTimeoutMs);
// Why a connection that was up is gone, as a sentence of its own.
[[nodiscard]] std::string connectionLostText(const LineAddress& address, const NetFailure& failure);

// RFC 2217 at the opening: the server refused COM-PORT-OPTION, or did not answer the
// negotiation in time.
[[nodiscard]] std::string comPortRefusedText(const LineAddress& address);
[[nodiscard]] std::string negotiationSilentText(const LineAddress& address, int waitedMs);
// The server did not confirm the line's settings: answered others (answered) or nothing.
[[nodiscard]] std::string settingsNotTakenText(const LineAddress& address, std::uint32_t baud,
                                               const std::string& answered, int waitedMs);
