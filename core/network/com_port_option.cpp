#include "core/network/com_port_option.h"

namespace rfc2217 {

namespace {
Bytes withByte(Command command, std::uint8_t value) {
    return {static_cast<std::uint8_t>(command), value};
}
} // namespace

Bytes setBaudRate(std::uint32_t baud) {
    return {static_cast<std::uint8_t>(Command::SetBaudRate), static_cast<std::uint8_t>(baud >> 24),
            static_cast<std::uint8_t>(baud >> 16), static_cast<std::uint8_t>(baud >> 8),
            static_cast<std::uint8_t>(baud)};
}

Bytes setDataSize(std::uint8_t bits) {
    return withByte(Command::SetDataSize, bits);
}

Bytes setParity(Parity parity) {
    return withByte(Command::SetParity, static_cast<std::uint8_t>(parity));
}

Bytes setStopSize(StopBits stop) {
    return withByte(Command::SetStopSize, static_cast<std::uint8_t>(stop));
}

Bytes purgeData(Purge what) {
    return withByte(Command::PurgeData, static_cast<std::uint8_t>(what));
}

Bytes signature(const std::string& text) {
    Bytes out(text.size() + 1);
    out[0] = static_cast<std::uint8_t>(Command::Signature);
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i + 1] = static_cast<std::uint8_t>(text[i]);
    return out;
}

std::optional<ServerReply> parseServerReply(const Bytes& payload) {
    if (payload.empty() || payload[0] < kServerOffset ||
        payload[0] > kServerOffset + static_cast<std::uint8_t>(Command::PurgeData))
        return std::nullopt;
    return ServerReply{static_cast<Command>(payload[0] - kServerOffset),
                       Bytes(payload.begin() + 1, payload.end())};
}

std::optional<std::uint32_t> baudRateOf(const ServerReply& reply) {
    if (reply.command != Command::SetBaudRate || reply.value.size() != 4)
        return std::nullopt;
    const Bytes& v = reply.value;
    return std::uint32_t{v[0]} << 24 | std::uint32_t{v[1]} << 16 | std::uint32_t{v[2]} << 8 |
           std::uint32_t{v[3]};
}

std::optional<std::uint8_t> byteValueOf(const ServerReply& reply) {
    if (reply.command == Command::SetBaudRate || reply.command == Command::Signature ||
        reply.value.size() != 1)
        return std::nullopt;
    return reply.value[0];
}

} // namespace rfc2217
