// Raw TCP: the server puts every byte on its serial port as it comes and sends back what the
// port receives. The rate is set at the server; setBaud only records the rate the caller
// times its waits by.
#include "cli/interrupt.h"
#include "cli/line/network_serial_lines.h"
#include "cli/line/network_text.h"
#include "cli/line/socket_line.h"

#include <algorithm>

namespace {

class TcpSerialLine final : public SerialLine {
public:
    explicit TcpSerialLine(NetworkLineConfig config) : m_config(std::move(config)) {}
    ~TcpSerialLine() override { close(); }

    std::optional<LineOpenFailure> open(const std::string& device, int /*baud*/) override {
        close();
        return connectLineSocket(device, m_config.connectTimeoutMs, m_socket, m_address);
    }

    void close() override { m_socket.close(); }
    bool isOpen() const override { return m_socket.isOpen(); }
    bool setBaud(int /*baud*/) override { return isOpen(); }

    WriteResult write(const Bytes& bytes, LineClock::time_point deadline) override {
        const TcpSocket::Io io = m_socket.send(bytes, deadline);
        if (io == TcpSocket::Io::Lost)
            lost();
        return writeResultOf(io);
    }

    bool read(Bytes& into, LineClock::time_point deadline) override {
        if (m_socket.receive(into, deadline) != TcpSocket::Io::Lost)
            return true;
        lost();
        return false;
    }

    // What has come and was not read: the bytes waiting at the call, no more, so that a
    // server that streams without pause cannot hold the discard. Bytes still on the way
    // arrive later, as they would from a slow adapter.
    void discardInput() override {
        std::size_t left = m_socket.available();
        Bytes dropped;
        while (left > 0 && isOpen() && !interrupted()) {
            dropped.clear();
            const TcpSocket::Io io = m_socket.receive(dropped, LineClock::now(), left);
            if (io == TcpSocket::Io::Lost)
                lost();
            if (io != TcpSocket::Io::Done)
                break;
            left -= std::min(left, dropped.size());
        }
    }

private:
    void lost() {
        if (!m_socket.isOpen())
            return;
        if (m_config.onLost)
            m_config.onLost(connectionLostText(m_address, m_socket.lostBecause()));
        m_socket.close();
    }

    NetworkLineConfig m_config;
    LineAddress m_address;
    TcpSocket m_socket;
};

} // namespace

std::unique_ptr<SerialLine> makeTcpSerialLine(const NetworkLineConfig& config) {
    return std::make_unique<TcpSerialLine>(config);
}
