// The line over termios: raw 8N1, any rate the driver takes, reads by poll with deadlines.
#include "cli/interrupt.h"
#include "cli/line/serial_line.h"
#include "cli/output/translate.h"
#include "core/settings/port_lock.h"
#include "core/settings/termios_speed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// Rates without a B constant (14400); defined in posix_custom_speed_linux.cpp, since the
// kernel's termios2 cannot share a translation unit with <termios.h>.
bool setCustomLineSpeed(int fd, int baud);

namespace {

// The longest a change of rate waits for a frame still going out: 8 bytes at 1200 baud take
// 67 ms.
constexpr int kDrainMs = 250;

class PosixSerialLine final : public SerialLine {
public:
    ~PosixSerialLine() override { close(); }

    std::optional<LineOpenFailure> open(const std::string& device, int baud) override {
        close();
        // Another program on the same port would take half of every reply. The lock is
        // named by the device's real path, so that a COMn link and the device are one port.
        const std::string real = lockedDevicePath(device);
        if (std::optional<LineOpenFailure> refused = lockFailureFacts(m_lock.take(real)))
            return refused;
        const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            m_lock.release();
            return failure(device, error);
        }
        if (std::optional<LineOpenFailure> refused = lockFailureFacts(m_lock.claim(fd, real))) {
            ::close(fd);
            m_lock.release();
            return refused;
        }
        termios tio{};
        if (tcgetattr(fd, &tio) != 0) {
            const int error = errno;
            ::close(fd);
            m_lock.release();
            return failure(device, error);
        }
        cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &tio) != 0) {
            const int error = errno;
            ::close(fd);
            m_lock.release();
            return failure(device, error);
        }
        m_fd = fd;
        if (!setBaud(baud)) {
            close();
            LineOpenFailure f;
            f.reason = tr("the line does not take %1 baud", {std::to_string(baud)});
            return f;
        }
        // What the line held before we came (another program's traffic, a gauge's talk at
        // power-up) is no reply to anything we send.
        tcflush(m_fd, TCIOFLUSH);
        return std::nullopt;
    }

    void close() override {
        // The device first: the lock file goes only once nothing of ours holds the line.
        if (m_fd >= 0) {
            // A close waits until queued output has gone (up to 30 s on a serial port): what
            // is still queued is a request given up on, which must not go out late anyway.
            tcflush(m_fd, TCOFLUSH);
            ::close(m_fd);
        }
        m_fd = -1;
        m_lock.release();
    }
    bool isOpen() const override { return m_fd >= 0; }

    bool setBaud(int baud) override {
        if (m_fd < 0)
            return false;
        const speed_t speed = termiosSpeed(baud);
        if (speed == B0)
            return setCustomLineSpeed(m_fd, baud);
        termios tio{};
        if (tcgetattr(m_fd, &tio) != 0 || cfsetispeed(&tio, speed) != 0 ||
            cfsetospeed(&tio, speed) != 0)
            return false;
        // Bytes still in the driver's queue go out at the old rate first; tcdrain would wait
        // for them without end on a line that stops taking bytes.
        drainOutput();
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }

    WriteResult write(const Bytes& bytes, LineClock::time_point deadline) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (interrupted())
                return WriteResult::Interrupted;
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return WriteResult::Failed;
            const auto now = LineClock::now();
            if (now >= deadline)
                return WriteResult::TimedOut;
            switch (waitFor(POLLOUT, deadline)) {
            case Wait::Failed:
                return WriteResult::Failed;
            case Wait::Ready:
            case Wait::Woken:
                break;
            }
        }
        return WriteResult::Done;
    }

    bool read(Bytes& into, LineClock::time_point deadline) override {
        for (;;) {
            std::uint8_t chunk[512];
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n > 0) {
                into.insert(into.end(), chunk, chunk + n);
                return true;
            }
            // With VMIN and VTIME 0 an empty line reads 0; EIO is a device that went away.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (LineClock::now() >= deadline || interrupted())
                return true;
            if (waitFor(POLLIN, deadline) == Wait::Failed)
                return false;
        }
    }

    // Waits until the driver's output queue is empty, at most kDrainMs or until a stop
    // signal; what is left then is dropped.
    void drainOutput() {
        const auto deadline = LineClock::now() + std::chrono::milliseconds(kDrainMs);
        int queued = 0;
        while (ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
            if (LineClock::now() >= deadline || interrupted()) {
                tcflush(m_fd, TCOFLUSH);
                return;
            }
            pollfd wake{interruptWakeFd(), POLLIN, 0};
            poll(&wake, wake.fd >= 0 ? 1 : 0, 5);
        }
    }

    void discardInput() override {
        if (m_fd >= 0)
            tcflush(m_fd, TCIFLUSH);
    }

private:
    enum class Wait { Ready, Woken, Failed };
    // Polls the line for events until the deadline, beside the stop signals' descriptor: a
    // signal wakes the wait at once, not at the next slice. Woken covers both the signal and
    // the deadline; the caller looks at the clock and the flag.
    Wait waitFor(short events, LineClock::time_point deadline) const {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - LineClock::now());
        pollfd fds[2] = {{m_fd, events, 0}, {interruptWakeFd(), POLLIN, 0}};
        const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
        const int timeout = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
        if (poll(fds, count, timeout) < 0)
            return errno == EINTR ? Wait::Woken : Wait::Failed;
        if (fds[0].revents & (POLLERR | POLLNVAL))
            return Wait::Failed;
        return fds[0].revents & events ? Wait::Ready : Wait::Woken;
    }

    static LineOpenFailure failure(const std::string& device, int error) {
        struct stat st {};
        const bool exists = stat(device.c_str(), &st) == 0;
        const bool mayReadWrite = exists && access(device.c_str(), R_OK | W_OK) == 0;
        LineOpenFailure f;
        f.reason = std::strerror(error);
        if (error == ENOTTY)
            f.failure = PortFailure::NotASerialPort;
        else if (error == EBUSY)
            f.failure = PortFailure::InUse;
        else
            f.failure =
                classifyOpenFailure(!exists || error == ENOENT || error == ENXIO || error == ENODEV,
                                    error == EACCES || error == EPERM, mayReadWrite);
        if (exists) {
            const group* g = getgrgid(st.st_gid);
            addDeviceAccess(f, st.st_mode, st.st_uid, g && g->gr_name ? g->gr_name : "");
        }
        return f;
    }

    int m_fd = -1;
    PortLock m_lock{"zr4620d-cli"};
};

} // namespace

std::unique_ptr<SerialLine> makeSystemSerialLine() {
    return std::make_unique<PosixSerialLine>();
}
