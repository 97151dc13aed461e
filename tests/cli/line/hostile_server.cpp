#include "tests/cli/line/hostile_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr unsigned char kIac = 255;
constexpr unsigned char kSb = 250;
constexpr unsigned char kSe = 240;
constexpr unsigned char kWill = 251;
constexpr unsigned char kDo = 253;
constexpr unsigned char kComPort = 44;

// The server's side of telnet: WILL is answered DO and DO is answered WILL, and every
// COM-PORT-OPTION setting is answered with the value asked (command + 100).
class TelnetServerSide {
public:
    std::string data;    // the serial bytes the client sent
    std::string replies; // what the server answers
    int settingsAnswered = 0;
    bool refuse19200 = false;

    void feed(const char* bytes, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k)
            step(static_cast<unsigned char>(bytes[k]));
    }

private:
    enum class State { Data, Iac, Verb, Sb, SbIac };
    void step(unsigned char b) {
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                data += char(b);
            break;
        case State::Iac:
            m_state = State::Data;
            if (b == kIac)
                data += char(b);
            else if (b == kSb) {
                m_sb.clear();
                m_state = State::Sb;
            } else if (b >= kWill && b <= 254) {
                m_verb = b;
                m_state = State::Verb;
            }
            break;
        case State::Verb:
            if (m_verb == kWill || m_verb == kDo)
                replies += {char(kIac), char(m_verb == kWill ? kDo : kWill), char(b)};
            m_state = State::Data;
            break;
        case State::Sb:
            if (b == kIac)
                m_state = State::SbIac;
            else
                m_sb += char(b);
            break;
        case State::SbIac:
            if (b == kIac) {
                m_sb += char(b);
                m_state = State::Sb;
                break;
            }
            m_state = State::Data;
            if (b == kSe && answersSettings && m_sb.size() >= 2 &&
                static_cast<unsigned char>(m_sb[0]) == kComPort)
                answer();
            break;
        }
    }
    void answer() {
        const auto command = static_cast<unsigned char>(m_sb[1]);
        replies += {char(kIac), char(kSb), char(kComPort), char(command + 100)};
        // SET-BAUDRATE's value: four bytes, high-order first.
        if (refuse19200 && command == 1 && m_sb.size() == 6 &&
            m_sb.substr(2) == std::string("\0\0\x4b\0", 4))
            m_sb.replace(2, 4, std::string("\0\0\x25\x80", 4));
        for (std::size_t k = 2; k < m_sb.size(); ++k) {
            replies += m_sb[k];
            if (static_cast<unsigned char>(m_sb[k]) == kIac)
                replies += m_sb[k];
        }
        replies += {char(kIac), char(kSe)};
        if (command >= 1 && command <= 4)
            ++settingsAnswered;
    }

public:
    bool answersSettings = true;

private:
    State m_state = State::Data;
    unsigned char m_verb = 0;
    std::string m_sb;
};

} // namespace

HostileServer::HostileServer(Mode mode, int ptyFd, Script script)
    : m_mode(mode), m_script(std::move(script)), m_pty(ptyFd) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

HostileServer::~HostileServer() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
}

void HostileServer::run() {
    while (!m_stop) {
        pollfd listening{m_listener, POLLIN, 0};
        if (::poll(&listening, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            continue;
        int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        serve(client);
        ::close(client);
    }
}

bool HostileServer::sendAll(int client, const char* data, std::size_t size) {
    const bool split = m_mode == Mode::SplitRelay;
    std::size_t done = 0;
    while (done < size && !m_stop) {
        const ssize_t n = ::send(client, data + done, split ? 1 : size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            m_sent += quint64(n);
            // A segment of its own for each byte: the client reads them apart.
            if (split)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd out{client, POLLOUT, 0};
        ::poll(&out, 1, 50);
    }
    return done == size;
}

void HostileServer::serve(int client) {
    static const std::string zeros(65536, '\0');
    TelnetServerSide telnet;
    telnet.refuse19200 = m_mode == Mode::RefuseRate19200;
    telnet.answersSettings = m_mode != Mode::SilentSettings;
    bool duringSent = false;
    bool afterSent = false;
    const bool negotiates = m_mode != Mode::Flood && m_mode != Mode::RawReply;
    while (!m_stop) {
        const bool flooding = m_mode == Mode::Flood ||
                              (m_mode == Mode::NegotiateThenFlood && telnet.settingsAnswered >= 4);
        pollfd fds[2] = {{client, short(POLLIN | (flooding ? POLLOUT : 0)), 0}, {m_pty, POLLIN, 0}};
        if (::poll(fds, m_mode == Mode::SplitRelay ? 2 : 1, 50) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char chunk[4096];
            const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return;
            if (n > 0 && m_mode == Mode::RawReply && !afterSent) {
                afterSent = true;
                if (!sendAll(client, m_script.after.data(), m_script.after.size()))
                    return;
            }
            if (n > 0 && negotiates) {
                const int before = telnet.settingsAnswered;
                telnet.feed(chunk, std::size_t(n));
                if (m_mode == Mode::Negotiate && !duringSent) {
                    telnet.replies = m_script.during + telnet.replies;
                    duringSent = true;
                }
                const bool settledNow = before < 4 && telnet.settingsAnswered >= 4;
                // Ahead of the answers in the same chunk: the reply came first.
                if (m_mode == Mode::Negotiate && !afterSent && !telnet.data.empty() &&
                    telnet.settingsAnswered >= 4) {
                    telnet.replies = m_script.after + telnet.replies;
                    afterSent = true;
                }
                if (m_mode != Mode::SplitRelay)
                    telnet.data.clear();
                if (!sendAll(client, telnet.replies.data(), telnet.replies.size()))
                    return;
                telnet.replies.clear();
                if (m_mode == Mode::Negotiate && settledNow && m_script.closeAfter)
                    return;
                if (m_mode == Mode::SplitRelay && !telnet.data.empty()) {
                    if (::write(m_pty, telnet.data.data(), telnet.data.size()) < 0)
                        return;
                    telnet.data.clear();
                }
            }
        }
        if (m_mode == Mode::SplitRelay && (fds[1].revents & POLLIN)) {
            char chunk[256];
            const ssize_t n = ::read(m_pty, chunk, sizeof chunk);
            std::string encoded;
            for (ssize_t k = 0; k < n; ++k) {
                encoded += chunk[k];
                if (static_cast<unsigned char>(chunk[k]) == kIac)
                    encoded += chunk[k];
            }
            if (!sendAll(client, encoded.data(), encoded.size()))
                return;
        }
        if (flooding && (fds[0].revents & POLLOUT)) {
            const ssize_t n = ::send(client, zeros.data(), zeros.size(), MSG_NOSIGNAL);
            if (n > 0)
                m_sent += quint64(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
        }
    }
}
