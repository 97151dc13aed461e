// The payloads of RFC 2217's COM-PORT-OPTION (telnet option 44): the commands a client
// sends to set the serial port of a device server, and the server's answers, which carry
// the client's command code plus 100 and the value the server now uses.
#pragma once

#include "core/protocol/bytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rfc2217 {

enum class Command : std::uint8_t {
    Signature = 0,
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    NotifyLineState = 6,
    NotifyModemState = 7,
    FlowControlSuspend = 8,
    FlowControlResume = 9,
    SetLineStateMask = 10,
    SetModemStateMask = 11,
    PurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

enum class Parity : std::uint8_t { Request = 0, None = 1, Odd = 2, Even = 3, Mark = 4, Space = 5 };
enum class StopBits : std::uint8_t { Request = 0, One = 1, Two = 2, OneAndHalf = 3 };
enum class Purge : std::uint8_t { Receive = 1, Transmit = 2, Both = 3 };

// Client payloads (command byte and value), to be wrapped by telnet::Codec. A value of 0
// (Request) asks the server for the value in use without changing it.
[[nodiscard]] Bytes setBaudRate(std::uint32_t baud); // 4 bytes, network byte order
[[nodiscard]] Bytes setDataSize(std::uint8_t bits);  // 5 to 8
[[nodiscard]] Bytes setParity(Parity parity);
[[nodiscard]] Bytes setStopSize(StopBits stop);
[[nodiscard]] Bytes purgeData(Purge what);
[[nodiscard]] Bytes signature(const std::string& text);

// A payload the server sent: its command (the client's code, the +100 taken off) and the
// value bytes after it. Nothing for a payload that is empty or below 100 (a client's).
struct ServerReply {
    Command command = Command::Signature;
    Bytes value;
    friend bool operator==(const ServerReply&, const ServerReply&) = default;
};
[[nodiscard]] std::optional<ServerReply> parseServerReply(const Bytes& payload);

// The value of a reply, where it has the length its command gives it.
[[nodiscard]] std::optional<std::uint32_t> baudRateOf(const ServerReply& reply);
[[nodiscard]] std::optional<std::uint8_t> byteValueOf(const ServerReply& reply);

} // namespace rfc2217
