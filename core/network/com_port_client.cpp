#include "core/network/com_port_client.h"

namespace rfc2217 {

using telnet::kOptionBinary;
using telnet::kOptionComPort;
using telnet::kOptionSuppressGoAhead;
using telnet::OptionState;

// Suppress-go-ahead is harmless on a full-duplex stream and servers offer it; echo and
// every other option are refused, since they would change the bytes of a frame.
ComPortClient::ComPortClient(std::string signatureText)
    : m_codec({kOptionBinary, kOptionComPort, kOptionSuppressGoAhead},
              {kOptionBinary, kOptionSuppressGoAhead}),
      m_signature(std::move(signatureText)) {
    m_codec.requestLocal(kOptionComPort);
    m_codec.requestLocal(kOptionBinary);
    m_codec.requestRemote(kOptionBinary);
}

ComPortClient::Agreement ComPortClient::agreement() const {
    switch (m_codec.local(kOptionComPort)) {
    case OptionState::Yes:
        return Agreement::Agreed;
    case OptionState::WantYes:
        return Agreement::Pending;
    default:
        return Agreement::Refused;
    }
}

bool ComPortClient::binary() const {
    return m_codec.local(kOptionBinary) == OptionState::Yes &&
           m_codec.remote(kOptionBinary) == OptionState::Yes;
}

void ComPortClient::command(const Bytes& payload) {
    m_codec.queue(telnet::Codec::encodeSubnegotiation(kOptionComPort, payload));
}

void ComPortClient::configure(const LineSettings& settings) {
    m_wanted = settings;
    m_configurePending = true;
    if (agreement() == Agreement::Agreed)
        sendConfiguration();
}

void ComPortClient::sendConfiguration() {
    m_configurePending = false;
    command(setBaudRate(m_wanted.baud));
    command(setDataSize(m_wanted.dataBits));
    command(setParity(m_wanted.parity));
    command(setStopSize(m_wanted.stopBits));
    m_awaiting += 4;
}

void ComPortClient::purge(Purge what) {
    if (agreement() == Agreement::Agreed)
        command(purgeData(what));
}

Bytes ComPortClient::receive(const std::uint8_t* data, std::size_t size) {
    telnet::Received in = m_codec.receive(data, size);
    for (const telnet::Subnegotiation& sb : in.subnegotiations) {
        if (sb.option != kOptionComPort)
            continue;
        if (const auto reply = parseServerReply(sb.payload))
            onReply(*reply);
    }
    const Agreement now = agreement();
    if (now == Agreement::Agreed && !m_wasAgreed) {
        m_wasAgreed = true;
        if (m_configurePending)
            sendConfiguration();
    } else if (now == Agreement::Refused) {
        // Nothing asked will be answered: do not leave a caller waiting for it.
        m_configurePending = false;
        m_awaiting = 0;
    }
    return std::move(in.data);
}

void ComPortClient::onReply(const ServerReply& reply) {
    auto answered = [this] {
        if (m_awaiting > 0)
            --m_awaiting;
    };
    switch (reply.command) {
    case Command::SetBaudRate:
        if (const auto baud = baudRateOf(reply)) {
            m_server.baud = *baud;
            answered();
        }
        break;
    case Command::SetDataSize:
        if (const auto v = byteValueOf(reply)) {
            m_server.dataBits = *v;
            answered();
        }
        break;
    case Command::SetParity:
        if (const auto v = byteValueOf(reply)) {
            m_server.parity = *v;
            answered();
        }
        break;
    case Command::SetStopSize:
        if (const auto v = byteValueOf(reply)) {
            m_server.stopBits = *v;
            answered();
        }
        break;
    case Command::Signature:
        // An empty signature from the server asks for ours.
        if (reply.value.empty() && !m_signature.empty())
            command(signature(m_signature));
        break;
    default:
        // Line and modem state notices, flow control, purge acknowledgements: nothing a
        // Modbus master acts on.
        break;
    }
}

bool ComPortClient::confirmed(const LineSettings& asked) const {
    return m_server.baud == asked.baud && m_server.dataBits == asked.dataBits &&
           m_server.parity == static_cast<std::uint8_t>(asked.parity) &&
           m_server.stopBits == static_cast<std::uint8_t>(asked.stopBits);
}

} // namespace rfc2217
