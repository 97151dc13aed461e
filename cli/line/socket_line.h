// What the raw and the RFC 2217 lines do alike with their socket: reach the address given as
// the device, and turn a send's outcome into a line's write result.
#pragma once

#include "cli/line/serial_line.h"
#include "cli/line/socket.h"
#include "core/network/line_address.h"

#include <optional>
#include <string>

// Parses device as an address into address and connects socket to it within timeoutMs; the
// failure says why in the user's words.
[[nodiscard]] std::optional<LineOpenFailure> connectLineSocket(const std::string& device,
                                                               int timeoutMs, TcpSocket& socket,
                                                               LineAddress& address);

// Lost is Failed: the caller tells of the loss and closes.
[[nodiscard]] SerialLine::WriteResult writeResultOf(TcpSocket::Io io);
