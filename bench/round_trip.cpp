#include "bench/round_trip.h"

#include "core/network/com_port_client.h"
#include "core/protocol/crc16.h"

#include <chrono>
#include <functional>
#include <optional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace roundtrip {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 10;
constexpr int kReplyBytes = 7;
constexpr int kWaitMs = 1000; // far beyond any answer on the loopback

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

Bytes request(int address) {
    return withCrc({static_cast<std::uint8_t>(address), 0x03, 0x00, 0x00, 0x00, 0x01});
}

bool writeAll(int fd, const Bytes& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Whatever came within the wait, appended; false on silence or a closed end.
bool readSome(int fd, Bytes& into, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    std::uint8_t buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    into.insert(into.end(), buffer, buffer + n);
    return true;
}

// The reply must be the gauge's, whole and with its CRC: a sample times its own answer.
bool replyOk(const Bytes& reply, int address) {
    return reply.size() == kReplyBytes && reply[0] == address && reply[1] == 0x03 &&
           reply[2] == 0x02 && crcValid(reply);
}

// Sends through `send`, reads serial bytes through `read` until a whole reply is in.
Samples series(int count, int address, const std::function<bool(const Bytes&)>& send,
               const std::function<bool(Bytes&)>& read) {
    Samples s;
    const Bytes frame = request(address);
    for (int i = 0; i < kWarmUp + count; ++i) {
        Bytes reply;
        const auto start = Clock::now();
        if (!send(frame)) {
            s.failure = "the request could not be written";
            return s;
        }
        while (reply.size() < kReplyBytes)
            if (!read(reply)) {
                s.failure =
                    "no whole reply within 1 s (" + std::to_string(reply.size()) + " bytes)";
                return s;
            }
        const auto end = Clock::now();
        if (!replyOk(reply, address)) {
            s.failure = "a reply that is not the gauge's";
            return s;
        }
        if (i >= kWarmUp)
            s.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return s;
}

int connectLoopback(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    // Each request is one small write that must leave at once, as the programs send it.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

} // namespace

Samples overPty(const std::string& device, int address, int count) {
    const Fd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    termios tio{};
    if (fd.get() < 0 || ::tcgetattr(fd.get(), &tio) != 0)
        return {{}, "cannot open " + device};
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B19200);
    if (::tcsetattr(fd.get(), TCSANOW, &tio) != 0)
        return {{}, "cannot set up " + device};
    return series(
        count, address, [&](const Bytes& frame) { return writeAll(fd.get(), frame); },
        [&](Bytes& into) { return readSome(fd.get(), into, kWaitMs); });
}

Samples overTcp(int port, int address, int count) {
    const Fd fd(connectLoopback(port));
    if (fd.get() < 0)
        return {{}, "no connection to port " + std::to_string(port)};
    return series(
        count, address, [&](const Bytes& frame) { return writeAll(fd.get(), frame); },
        [&](Bytes& into) { return readSome(fd.get(), into, kWaitMs); });
}

Samples overRfc2217(int port, int baud, int address, int count) {
    const Fd fd(connectLoopback(port));
    if (fd.get() < 0)
        return {{}, "no connection to port " + std::to_string(port)};
    rfc2217::ComPortClient client;
    Bytes serial; // line bytes that came with the negotiation
    auto exchange = [&]() {
        Bytes wire;
        if (!writeAll(fd.get(), client.takeOutput()) || !readSome(fd.get(), wire, kWaitMs))
            return false;
        const Bytes data = client.receive(wire);
        serial.insert(serial.end(), data.begin(), data.end());
        return writeAll(fd.get(), client.takeOutput());
    };
    while (client.agreement() == rfc2217::ComPortClient::Agreement::Pending)
        if (!exchange())
            return {{}, "the server did not answer the negotiation"};
    if (client.agreement() != rfc2217::ComPortClient::Agreement::Agreed)
        return {{}, "the server refused COM-PORT-OPTION"};
    rfc2217::LineSettings settings;
    settings.baud = static_cast<std::uint32_t>(baud);
    client.configure(settings);
    while (!client.settled())
        if (!exchange())
            return {{}, "the server did not answer the rate"};
    if (!client.confirmed(settings))
        return {{}, "the server did not take " + std::to_string(baud) + " baud"};
    if (!serial.empty())
        return {{}, "line bytes before any request"};
    return series(
        count, address,
        [&](const Bytes& frame) {
            return writeAll(fd.get(), rfc2217::ComPortClient::encode(frame));
        },
        [&](Bytes& into) {
            Bytes wire;
            if (!readSome(fd.get(), wire, kWaitMs))
                return false;
            const Bytes data = client.receive(wire);
            into.insert(into.end(), data.begin(), data.end());
            // Answers to what the server asks unasked (its modem state) go back at once.
            return writeAll(fd.get(), client.takeOutput());
        });
}

} // namespace roundtrip
