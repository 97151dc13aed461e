// The client end of an RFC 2217 device server: telnet negotiation of BINARY and
// COM-PORT-OPTION, the port's settings sent once the server agreed to the option, and the
// values the server answered with. The programs' socket lines feed it what they read and
// send what it hands back; it knows nothing of sockets or time.
#pragma once

#include "core/network/com_port_option.h"
#include "core/network/telnet_codec.h"

#include <cstdint>
#include <optional>
#include <string>

namespace rfc2217 {

struct LineSettings {
    std::uint32_t baud = 19200;
    std::uint8_t dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    friend bool operator==(const LineSettings&, const LineSettings&) = default;
};

// What the server said it uses, setting by setting; empty until it said so.
struct ServerSettings {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataBits;
    std::optional<std::uint8_t> parity;   // Parity's codes
    std::optional<std::uint8_t> stopBits; // StopBits' codes
};

class ComPortClient {
public:
    // Queues the opening negotiation: WILL COM-PORT-OPTION, and BINARY both ways, since
    // Modbus frames are 8-bit data. `signatureText` answers a server that asks who we are.
    explicit ComPortClient(std::string signatureText = "zr4620d");

    enum class Agreement { Pending, Agreed, Refused };
    // Whether the server takes COM-PORT-OPTION commands (it answered DO or DONT).
    [[nodiscard]] Agreement agreement() const;
    // Whether both ends agreed to send 8-bit data unchanged (BINARY in both directions).
    [[nodiscard]] bool binary() const;

    // Asks for these settings, in the order RFC 2217 recommends (rate, data size, parity,
    // stop size). Sent at once when the option is agreed, else as soon as it is.
    void configure(const LineSettings& settings);
    // Asks the server to empty its buffers (its receive buffer: bytes from the gauge not yet
    // sent to us). Dropped while the option is refused.
    void purge(Purge what);

    // Reads a chunk from the socket; returns the serial line's bytes it carried.
    [[nodiscard]] Bytes receive(const std::uint8_t* data, std::size_t size);
    [[nodiscard]] Bytes receive(const Bytes& chunk) { return receive(chunk.data(), chunk.size()); }
    // The bytes that carry serial data to the server.
    [[nodiscard]] static Bytes encode(const Bytes& data) { return telnet::Codec::encodeData(data); }
    // Everything waiting to be written to the socket: negotiation, commands, answers.
    [[nodiscard]] Bytes takeOutput() { return m_codec.takeOutput(); }

    // True once every setting asked for by configure() has been answered.
    [[nodiscard]] bool settled() const { return m_awaiting == 0 && !m_configurePending; }
    [[nodiscard]] const ServerSettings& server() const { return m_server; }
    // The settings asked for, where the server answered each with exactly that value.
    [[nodiscard]] bool confirmed(const LineSettings& asked) const;

private:
    void sendConfiguration();
    void command(const Bytes& payload);
    void onReply(const ServerReply& reply);

    telnet::Codec m_codec;
    std::string m_signature;
    LineSettings m_wanted;
    bool m_configurePending = false;
    int m_awaiting = 0;
    bool m_wasAgreed = false;
    ServerSettings m_server;
};

} // namespace rfc2217
