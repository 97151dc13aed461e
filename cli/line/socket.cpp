// Non-blocking sockets waited on with deadlines. POSIX polls beside the stop signals' pipe,
// so that Ctrl-C wakes a wait at once; Winsock has no such descriptor and waits in slices.
#include "cli/line/socket.h"

#include "cli/interrupt.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
// In this order: winsock2.h before windows.h, and mstcpip.h needs the types of both.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
// clang-format on
#else
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
using Handle = SOCKET;
const Handle kInvalidHandle = INVALID_SOCKET;
constexpr auto kSlice = 100ms; // Ctrl-C is looked at between slices of a wait

// Winsock is started by the first socket and stays up until the program ends.
bool winsockStarted() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}
int lastError() {
    return WSAGetLastError();
}
bool inProgress(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS;
}
bool retryable(int error) {
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}
std::string errorText(int error) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}
void closeHandle(Handle h) {
    closesocket(h);
}
Handle handleOf(std::intptr_t value) {
    return static_cast<Handle>(value);
}
bool prepare(Handle h) {
    u_long on = 1;
    return ioctlsocket(h, FIONBIO, &on) == 0;
}
#else
using Handle = int;
constexpr Handle kInvalidHandle = -1;
// Where send() has no such flag (macOS), SO_NOSIGPIPE on the socket does its work.
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif
int lastError() {
    return errno;
}
bool inProgress(int error) {
    return error == EINPROGRESS || error == EAGAIN;
}
bool retryable(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}
std::string errorText(int error) {
    return std::strerror(error);
}
void closeHandle(Handle h) {
    ::close(h);
}
Handle handleOf(std::intptr_t value) {
    return static_cast<Handle>(value);
}
bool prepare(Handle h) {
    return fcntl(h, F_SETFD, FD_CLOEXEC) == 0 &&
           fcntl(h, F_SETFL, fcntl(h, F_GETFL) | O_NONBLOCK) == 0;
}
#endif

// Winsock's codes are errno's names with WSAE for E.
#ifdef _WIN32
#define ZR_NET_ERROR(name) WSAE##name
#else
#define ZR_NET_ERROR(name) E##name
#endif
NetFailure::Kind kindOf(int error) {
    switch (error) {
    case ZR_NET_ERROR(CONNREFUSED):
        return NetFailure::Kind::Refused;
    case ZR_NET_ERROR(NETUNREACH):
    case ZR_NET_ERROR(HOSTUNREACH):
    case ZR_NET_ERROR(NETDOWN):
    case ZR_NET_ERROR(HOSTDOWN):
        return NetFailure::Kind::Unreachable;
    case ZR_NET_ERROR(TIMEDOUT):
        return NetFailure::Kind::ConnectTimedOut;
    case ZR_NET_ERROR(CONNRESET):
#ifdef _WIN32
    case WSAECONNABORTED:
#else
    case EPIPE:
#endif
        return NetFailure::Kind::Closed;
    default:
        return NetFailure::Kind::Failed;
    }
}
#undef ZR_NET_ERROR

NetFailure failureOf(int error) {
    return {kindOf(error), errorText(error)};
}

// A connection that stops carrying anything (a server switched off, a cable pulled on the
// way) would otherwise look alive for many minutes: keepalive probes after 5 s of silence
// find it when the line is idle, and unacknowledged data gives up after 10 s when it is not.
// Frames are small and wait for their answer: nothing is gained by holding them back.
void tune(Handle h) {
    int on = 1;
    setsockopt(h, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(h, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
#ifdef SO_NOSIGPIPE
    setsockopt(h, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
#ifdef _WIN32
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = 5000;
    values.keepaliveinterval = 2000;
    DWORD returned = 0;
    WSAIoctl(h, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
             nullptr);
#ifdef TCP_MAXRT
    DWORD maxSeconds = 10;
    setsockopt(h, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&maxSeconds),
               sizeof maxSeconds);
#endif
#else
#ifdef TCP_KEEPIDLE
    int idle = 5;
    int interval = 2;
    int count = 3;
    setsockopt(h, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(h, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(h, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
#ifdef TCP_USER_TIMEOUT
    unsigned userTimeoutMs = 10000;
    setsockopt(h, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
#endif
#endif
}

enum class Ready { Yes, TimedOut, Interrupted, Failed };

// Waits until h can be read (or written), the deadline passes or a stop signal comes. An
// error on the socket counts as ready: the next call says what it is.
Ready waitFor(Handle h, bool write, LineClock::time_point deadline) {
    for (;;) {
        if (interrupted())
            return Ready::Interrupted;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - LineClock::now());
        if (left.count() <= 0)
            return Ready::TimedOut;
#ifdef _WIN32
        const auto slice = std::min<std::chrono::milliseconds>(left, kSlice);
        fd_set io;
        fd_set errors;
        FD_ZERO(&io);
        FD_ZERO(&errors);
        FD_SET(h, &io);
        FD_SET(h, &errors); // a connection that failed shows here, not as writable
        timeval timeout{};
        timeout.tv_sec = static_cast<long>(slice.count() / 1000);
        timeout.tv_usec = static_cast<long>(slice.count() % 1000 * 1000);
        const int n = select(0, write ? nullptr : &io, write ? &io : nullptr, &errors, &timeout);
        if (n == SOCKET_ERROR)
            return Ready::Failed;
        if (n > 0)
            return Ready::Yes;
#else
        pollfd fds[2] = {{h, static_cast<short>(write ? POLLOUT : POLLIN), 0},
                         {interruptWakeFd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        const int timeout = static_cast<int>(std::min<long long>(left.count(), 1000));
        const int n = poll(fds, count, timeout);
        if (n < 0 && errno != EINTR)
            return Ready::Failed;
        if (n > 0 && fds[0].revents != 0)
            return Ready::Yes;
#endif
    }
}

// getaddrinfo cannot be given a deadline nor be stopped: it runs on a thread of its own,
// and a lookup given up on frees its result when it ends at last.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int status = 0;
    addrinfo* list = nullptr;
    ~Lookup() {
        if (list)
            freeaddrinfo(list);
    }
};

void resolve(const std::shared_ptr<Lookup>& lookup, const std::string& host,
             const std::string& service) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    const std::lock_guard lock(lookup->mutex);
    lookup->status = status;
    lookup->list = list;
    lookup->done = true;
    lookup->finished.notify_all();
}

std::string lookupError(int status) {
#ifdef _WIN32
    return errorText(status);
#else
    return status == EAI_SYSTEM ? errorText(errno) : gai_strerror(status);
#endif
}

// A send's or a receive's wait: nothing when the socket is ready to try again, else how the
// call ends (a failure recorded in lost).
std::optional<TcpSocket::Io> waitOrStop(Handle h, bool write, LineClock::time_point deadline,
                                        NetFailure& lost) {
    switch (waitFor(h, write, deadline)) {
    case Ready::Yes:
        break;
    case Ready::TimedOut:
        return TcpSocket::Io::TimedOut;
    case Ready::Interrupted:
        return TcpSocket::Io::Interrupted;
    case Ready::Failed:
        lost = failureOf(lastError());
        return TcpSocket::Io::Lost;
    }
    return std::nullopt;
}

} // namespace

std::optional<NetFailure> TcpSocket::connect(const std::string& host, std::uint16_t port,
                                             LineClock::time_point deadline) {
    close();
#ifdef _WIN32
    if (!winsockStarted())
        return NetFailure{NetFailure::Kind::Failed, "Winsock did not start"};
#endif
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread(resolve, lookup, host, std::to_string(port)).detach();
    } catch (const std::system_error&) {
        resolve(lookup, host, std::to_string(port));
    }
    {
        std::unique_lock lock(lookup->mutex);
        while (!lookup->done) {
            if (interrupted())
                return NetFailure{NetFailure::Kind::Interrupted, {}};
            const auto now = LineClock::now();
            if (now >= deadline)
                return NetFailure{NetFailure::Kind::ResolveTimedOut, {}};
            lookup->finished.wait_for(lock, std::min<LineClock::duration>(deadline - now, 100ms));
        }
    }
    if (lookup->status != 0 || !lookup->list)
        return NetFailure{NetFailure::Kind::Unresolved, lookupError(lookup->status)};

    // A name with several addresses (IPv6 and IPv4) is tried address by address; the first
    // one's failure is the one told, since it is the address the user most likely meant.
    std::optional<NetFailure> first;
    for (const addrinfo* a = lookup->list; a; a = a->ai_next) {
        const Handle h = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (h == kInvalidHandle) {
            if (!first)
                first = failureOf(lastError());
            continue;
        }
        if (!prepare(h)) {
            if (!first)
                first = failureOf(lastError());
            closeHandle(h);
            continue;
        }
        if (::connect(h, a->ai_addr, static_cast<socklen_t>(a->ai_addrlen)) != 0) {
            const int error = lastError();
            if (!inProgress(error)) {
                if (!first)
                    first = failureOf(error);
                closeHandle(h);
                continue;
            }
            const Ready ready = waitFor(h, true, deadline);
            if (ready != Ready::Yes) {
                closeHandle(h);
                if (ready == Ready::Interrupted)
                    return NetFailure{NetFailure::Kind::Interrupted, {}};
                if (ready == Ready::TimedOut)
                    return first.value_or(NetFailure{NetFailure::Kind::ConnectTimedOut, {}});
                if (!first)
                    first = failureOf(lastError());
                continue;
            }
            int soError = 0;
            socklen_t length = sizeof soError;
            if (getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &length) !=
                    0 ||
                soError != 0) {
                if (!first)
                    first = failureOf(soError != 0 ? soError : lastError());
                closeHandle(h);
                continue;
            }
        }
        tune(h);
        m_handle = static_cast<std::intptr_t>(h);
        m_lost = {};
        return std::nullopt;
    }
    return first.value_or(NetFailure{NetFailure::Kind::Unresolved, "the name has no address"});
}

void TcpSocket::close() {
    if (m_handle != kNoHandle)
        closeHandle(handleOf(m_handle));
    m_handle = kNoHandle;
}

TcpSocket::Io TcpSocket::send(const Bytes& bytes, LineClock::time_point deadline) {
    if (!isOpen())
        return Io::Lost;
    const Handle h = handleOf(m_handle);
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (interrupted())
            return Io::Interrupted;
        const auto* data = reinterpret_cast<const char*>(bytes.data() + done);
#ifdef _WIN32
        const int n = ::send(h, data, static_cast<int>(bytes.size() - done), 0);
#else
        // A server that closed would otherwise end the program by SIGPIPE.
        const ssize_t n = ::send(h, data, bytes.size() - done, MSG_NOSIGNAL);
#endif
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int error = lastError();
        if (!retryable(error)) {
            m_lost = failureOf(error);
            return Io::Lost;
        }
        if (const std::optional<Io> stopped = waitOrStop(h, true, deadline, m_lost))
            return *stopped;
    }
    return Io::Done;
}

TcpSocket::Io TcpSocket::receive(Bytes& into, LineClock::time_point deadline, std::size_t atMost) {
    if (!isOpen())
        return Io::Lost;
    const Handle h = handleOf(m_handle);
    const std::size_t size = std::clamp<std::size_t>(atMost, 1, kReceiveChunk);
    for (;;) {
        char chunk[kReceiveChunk];
#ifdef _WIN32
        const int n = ::recv(h, chunk, static_cast<int>(size), 0);
#else
        const ssize_t n = ::recv(h, chunk, size, 0);
#endif
        if (n > 0) {
            into.insert(into.end(), reinterpret_cast<const std::uint8_t*>(chunk),
                        reinterpret_cast<const std::uint8_t*>(chunk) + n);
            return Io::Done;
        }
        if (n == 0) {
            m_lost = {NetFailure::Kind::Closed, {}};
            return Io::Lost;
        }
        const int error = lastError();
        if (!retryable(error)) {
            m_lost = failureOf(error);
            return Io::Lost;
        }
        if (const std::optional<Io> stopped = waitOrStop(h, false, deadline, m_lost))
            return *stopped;
    }
}

std::size_t TcpSocket::available() const {
    if (!isOpen())
        return 0;
#ifdef _WIN32
    u_long n = 0;
    return ioctlsocket(handleOf(m_handle), FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
#else
    int n = 0;
    return ioctl(handleOf(m_handle), FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
#endif
}
