// The gauge thread on a pseudo-terminal master: immediate answers and back-to-back uploads.
#include "bench/pty_gauge.h"

#include "core/protocol/crc16.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::size_t kRequestSize = 8;
constexpr std::size_t kUploadSize = 11;
// Big enough that one write() can fill whatever room the line has.
constexpr int kUploadRingFrames = 4096;

void makeRaw(int fd) {
    termios attributes{};
    if (tcgetattr(fd, &attributes) == 0) {
        cfmakeraw(&attributes);
        tcsetattr(fd, TCSANOW, &attributes);
    }
}

} // namespace

PtyGauge::PtyGauge() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) {
        m_error = std::string("posix_openpt: ") + std::strerror(errno);
        return;
    }
    const char* name = (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
    if (!name) {
        m_error = std::string("grantpt/unlockpt/ptsname: ") + std::strerror(errno);
        ::close(master);
        return;
    }
    m_slavePath = name;
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0) {
        m_error = m_slavePath + ": " + std::strerror(errno);
        ::close(master);
        return;
    }
    m_master = master;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A fresh pty echoes in cooked mode: our replies would come back as requests.
    makeRaw(m_slave);
    makeRaw(m_master);

    int wake[2];
    if (::pipe(wake) != 0) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        ::close(m_slave);
        ::close(m_master);
        m_slave = m_master = -1;
        return;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
}

PtyGauge::~PtyGauge() {
    stop();
    for (int fd : {m_wakeRead, m_wakeWrite, m_slave, m_master}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void PtyGauge::startAnswering() {
    stop();
    m_replies.clear();
    m_replies.reserve(8192);
    m_thread = std::thread([this] { answerLoop(); });
}

void PtyGauge::startFlooding() {
    stop();
    m_bytesWritten = 0;
    m_thread = std::thread([this] { floodLoop(); });
}

double PtyGauge::stop() {
    if (!m_thread.joinable())
        return m_threadCpu;
    m_stopping = true;
    const char wake = 1;
    while (::write(m_wakeWrite, &wake, 1) < 0 && errno == EINTR) {
    }
    m_thread.join();
    char drained;
    while (::read(m_wakeRead, &drained, 1) < 0 && errno == EINTR) {
    }
    m_stopping = false;
    return m_threadCpu;
}

int PtyGauge::unreadBySlave() const {
    int count = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &count) != 0)
        return -1;
    return count;
}

bool PtyGauge::waitFor(short events) {
    for (;;) {
        pollfd fds[2] = {{m_master, events, 0}, {m_wakeRead, POLLIN, 0}};
        const int n = ::poll(fds, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[1].revents & POLLIN))
            return false;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return false;
        if (fds[0].revents & events)
            return true;
    }
}

void PtyGauge::answerLoop() {
    std::array<std::uint8_t, 256> held{};
    std::size_t count = 0;
    while (waitFor(POLLIN)) {
        const ssize_t n = ::read(m_master, held.data() + count, held.size() - count);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        count += static_cast<std::size_t>(n);
        const auto readAt = Clock::now();

        std::size_t at = 0;
        for (; count - at >= kRequestSize; at += kRequestSize) {
            const std::uint8_t* request = held.data() + at;
            const int value = m_nextValue;
            // 65535 is left out: it stands for "no value" in the gauge's extra registers.
            m_nextValue = value % 60000 + 1;
            const Bytes reply = withCrc(
                {request[0], request[1], 2, std::uint8_t(value >> 8), std::uint8_t(value & 0xFF)});
            std::size_t done = 0;
            bool lineGone = false;
            while (done < reply.size()) {
                const ssize_t w = ::write(m_master, reply.data() + done, reply.size() - done);
                if (w > 0) {
                    done += static_cast<std::size_t>(w);
                } else if (w < 0 && errno == EAGAIN) {
                    if (!waitFor(POLLOUT)) {
                        lineGone = true;
                        break;
                    }
                } else if (!(w < 0 && errno == EINTR)) {
                    lineGone = true;
                    break;
                }
            }
            if (lineGone)
                break;
            m_replies.push_back({readAt, value, Clock::now()});
        }
        std::memmove(held.data(), held.data() + at, count - at);
        count -= at;
    }
    recordThreadCpu();
}

void PtyGauge::floodLoop() {
    // Register 0 counts up from frame to frame, the other two are "no value" and 1.
    std::vector<std::uint8_t> ring;
    ring.reserve(kUploadRingFrames * kUploadSize);
    for (int k = 0; k < kUploadRingFrames; ++k) {
        const int value = k + 1;
        const Bytes frame = withCrc({0x01, 0x03, 0x06, std::uint8_t(value >> 8),
                                     std::uint8_t(value & 0xFF), 0xFF, 0xFF, 0x00, 0x01});
        ring.insert(ring.end(), frame.begin(), frame.end());
    }

    std::size_t offset = 0;
    while (!m_stopping) {
        const ssize_t w = ::write(m_master, ring.data() + offset, ring.size() - offset);
        if (w > 0) {
            m_bytesWritten += static_cast<std::uint64_t>(w);
            offset = (offset + static_cast<std::size_t>(w)) % ring.size();
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == EAGAIN && waitFor(POLLOUT))
            continue;
        break;
    }
    recordThreadCpu();
}

void PtyGauge::recordThreadCpu() {
#ifdef RUSAGE_THREAD
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) {
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        m_threadCpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
        return;
    }
#endif
    m_threadCpu = -1;
}
