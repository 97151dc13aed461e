// RFC 2217: a telnet stream whose COM-PORT-OPTION sets the server's serial port. The rate,
// 8 data bits, no parity and 1 stop bit are asked for at the opening and at every setBaud,
// and the server's answers are awaited (with a bound: a server that says nothing is not
// waited on for ever). Data bytes go through the codec both ways, so that the 0xFF bytes of
// frames and CRCs are doubled on the wire and single again here.
#include "cli/interrupt.h"
#include "cli/line/network_serial_lines.h"
#include "cli/line/network_text.h"
#include "cli/line/socket_line.h"
#include "core/network/com_port_client.h"

#include <algorithm>

namespace {

std::string parityName(std::uint8_t code) {
    switch (static_cast<rfc2217::Parity>(code)) {
    case rfc2217::Parity::None:
        return "N";
    case rfc2217::Parity::Odd:
        return "O";
    case rfc2217::Parity::Even:
        return "E";
    case rfc2217::Parity::Mark:
        return "M";
    case rfc2217::Parity::Space:
        return "S";
    case rfc2217::Parity::Request:
        break;
    }
    return "?";
}

// What the server said it set, as "9600 baud 7E1"; empty when it said nothing.
std::string answeredText(const rfc2217::ServerSettings& s) {
    if (!s.baud && !s.dataBits && !s.parity && !s.stopBits)
        return {};
    auto or_ = [](const auto& value, auto text) { return value ? text(*value) : std::string("?"); };
    return or_(s.baud, [](std::uint32_t b) { return std::to_string(b); }) + " baud " +
           or_(s.dataBits, [](std::uint8_t b) { return std::to_string(b); }) +
           or_(s.parity, parityName) + or_(s.stopBits, [](std::uint8_t b) {
               return b == 1 ? std::string("1") : b == 2 ? std::string("2") : std::string("1.5");
           });
}

class Rfc2217SerialLine final : public SerialLine {
public:
    explicit Rfc2217SerialLine(NetworkLineConfig config) : m_config(std::move(config)) {}
    ~Rfc2217SerialLine() override { close(); }

    std::optional<LineOpenFailure> open(const std::string& device, int baud) override {
        close();
        m_opening = true;
        std::optional<LineOpenFailure> failure = negotiate(device, baud);
        m_opening = false;
        if (failure)
            close();
        return failure;
    }

    void close() override {
        m_socket.close();
        m_client.reset();
        m_pending.clear();
    }
    bool isOpen() const override { return m_socket.isOpen() && m_client; }

    bool setBaud(int baud) override {
        if (!isOpen() || baud <= 0)
            return false;
        rfc2217::LineSettings settings;
        settings.baud = static_cast<std::uint32_t>(baud);
        m_client->configure(settings);
        const bool settled = exchangeUntil([this] { return m_client->settled(); }, bound());
        if (settled && m_client->confirmed(settings))
            return true;
        m_settingsProblem = settingsNotTakenText(m_address, settings.baud,
                                                 settled ? answeredText(m_client->server()) : "",
                                                 m_config.connectTimeoutMs);
        return false;
    }

    WriteResult write(const Bytes& bytes, LineClock::time_point deadline) override {
        if (!isOpen())
            return WriteResult::Failed;
        const TcpSocket::Io io = m_socket.send(rfc2217::ComPortClient::encode(bytes), deadline);
        if (io == TcpSocket::Io::Lost)
            lost();
        return writeResultOf(io);
    }

    bool read(Bytes& into, LineClock::time_point deadline) override {
        // A chunk of telnet commands alone (the server's modem state notices) is no data:
        // the wait goes on to the deadline.
        if (m_pending.empty())
            (void)exchangeUntil([this] { return !m_pending.empty(); }, deadline);
        if (!m_pending.empty()) {
            into.insert(into.end(), m_pending.begin(), m_pending.end());
            m_pending.clear();
            return true;
        }
        return isOpen();
    }

    // The bytes waiting at the call, no more: a server that streams without pause cannot
    // hold the discard. They go through the codec all the same, so that a telnet command
    // split across the cut is still read whole.
    void discardInput() override {
        std::size_t left = m_socket.available();
        while (left > 0 && isOpen() && !interrupted()) {
            Bytes raw;
            const TcpSocket::Io io = m_socket.receive(raw, LineClock::now(), left);
            if (io == TcpSocket::Io::Lost)
                lost();
            if (io != TcpSocket::Io::Done)
                break;
            left -= std::min(left, raw.size());
            (void)m_client->receive(raw);
        }
        m_pending.clear();
    }

private:
    // Connects, agrees on COM-PORT-OPTION and sets the line: the opening without its
    // bookkeeping.
    std::optional<LineOpenFailure> negotiate(const std::string& device, int baud) {
        if (std::optional<LineOpenFailure> unreached =
                connectLineSocket(device, m_config.connectTimeoutMs, m_socket, m_address))
            return unreached;
        LineOpenFailure failure;
        m_client.emplace();
        // The negotiation, then the settings: both answered within the bound.
        const auto answered = [this] {
            return m_client->agreement() != rfc2217::ComPortClient::Agreement::Pending;
        };
        if (!exchangeUntil(answered, bound())) {
            failure.reason = isOpen() ? negotiationSilentText(m_address, m_config.connectTimeoutMs)
                                      : connectionLostText(m_address, m_socket.lostBecause());
            return failure;
        }
        if (m_client->agreement() == rfc2217::ComPortClient::Agreement::Refused) {
            failure.reason = comPortRefusedText(m_address);
            return failure;
        }
        if (!setBaud(baud)) {
            // Answered with other settings: the command tries its next rate on this line.
            if (isOpen() && m_config.opensAtARefusedRate && m_client->settled())
                return std::nullopt;
            failure.reason = isOpen() ? m_settingsProblem
                                      : connectionLostText(m_address, m_socket.lostBecause());
            return failure;
        }
        return std::nullopt;
    }

    LineClock::time_point bound() const {
        return LineClock::now() + std::chrono::milliseconds(m_config.connectTimeoutMs);
    }

    // Sends what the client has to say, then reads and answers until done() holds, the
    // deadline passes or a stop signal comes; data bytes that come meanwhile are kept for
    // read(). True when done() held; false also when the connection was lost.
    template <class Done> bool exchangeUntil(const Done& done, LineClock::time_point deadline) {
        for (;;) {
            if (!isOpen())
                return false;
            if (const Bytes out = m_client->takeOutput(); !out.empty()) {
                const TcpSocket::Io io = m_socket.send(out, deadline);
                if (io == TcpSocket::Io::Lost) {
                    lost();
                    return false;
                }
                if (io != TcpSocket::Io::Done)
                    return done();
            }
            if (done())
                return true;
            // A server that never stops sending keeps the socket ready: the clock and the
            // stop signal are looked at on every pass, not only when it falls idle.
            if (interrupted() || LineClock::now() >= deadline)
                return false;
            Bytes raw;
            switch (m_socket.receive(raw, deadline)) {
            case TcpSocket::Io::Done:
                take(raw);
                break;
            case TcpSocket::Io::TimedOut:
            case TcpSocket::Io::Interrupted:
                return done();
            case TcpSocket::Io::Lost:
                lost();
                return false;
            }
        }
    }

    // Telnet commands are acted on; the serial line's bytes are kept for read(), up to the
    // line's bound. What the port held before we came is no reply to us.
    void take(const Bytes& raw) {
        const Bytes data = m_client->receive(raw);
        if (m_opening)
            return;
        m_pending.insert(m_pending.end(), data.begin(), data.end());
        (void)m_bound.keep(m_pending);
    }

    void lost() {
        if (!m_socket.isOpen())
            return;
        // A failure while opening is told by open() itself.
        if (m_config.onLost && !m_opening)
            m_config.onLost(connectionLostText(m_address, m_socket.lostBecause()));
        m_socket.close();
    }

    NetworkLineConfig m_config;
    LineAddress m_address;
    TcpSocket m_socket;
    std::optional<rfc2217::ComPortClient> m_client;
    Bytes m_pending; // the serial line's bytes that came during a wait of our own
    InputBound m_bound;
    std::string m_settingsProblem;
    bool m_opening = false;
};

} // namespace

std::unique_ptr<SerialLine> makeRfc2217SerialLine(const NetworkLineConfig& config) {
    return std::make_unique<Rfc2217SerialLine>(config);
}
