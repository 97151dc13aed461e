// Line I/O of the simulated gauge: pseudo-terminal or serial port, poll loop, timers, faults.
#include "sim/line.h"
#include "core/settings/termios_speed.h"
#include "core/signals/stop_signal_pipe.h"

#include "core/files/record_file.h"
#include "sim/line_speed.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

namespace {

using std::chrono::milliseconds;

// 3.5 character times are 2 ms at 19200 baud; a pty and a busy test machine need more.
constexpr milliseconds kSilence{20};
constexpr milliseconds kSplitGap{5};
constexpr milliseconds kGarbageGap{10};
// Without notice of an open, a master that opens the line finds the simulator awake within
// this: a one-shot command line that comes after a pause sends at once and waits only its
// time-out (52 ms and up).
constexpr milliseconds kMaxHangupBackoff{20};
// With notice, the timer only guards against one that never came.
constexpr milliseconds kWatchedHangupCheck{1000};

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Raw 8N1: no echo, no line editing, no CR/LF translation, every byte as it comes.
bool makeRaw(int fd, int baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const speed_t speed = termiosSpeed(baud);
    if (speed == B0 || cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0)
        return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

void logError(const char* what) {
    std::fprintf(stderr, "zr4620d-sim: %s: %s\n", what, std::strerror(errno));
}

} // namespace

Line::Line(GaugeBus& gauges, LineOptions options)
    : m_gauges(gauges), m_options(std::move(options)), m_random(m_options.faults.seed) {}

void Line::playStorm(StormGauge storm, std::unique_ptr<RecordFile> truth) {
    m_storm.emplace(std::move(storm));
    m_truth = std::move(truth);
}

// Tips due are added at once; the true rain is written every kTruthEvery and once at the
// storm's end, so a test compares the gauge's count with what fell at any moment.
void Line::followStorm(double seconds) {
    constexpr double kTruthEvery = 0.1;
    if (!m_storm || m_stormOver)
        return;
    if (const unsigned tips = m_storm->advance(seconds))
        m_gauges.addTips(tips);
    const bool over = seconds >= m_storm->storm().endSeconds();
    if (m_truth && (seconds >= m_nextTruthRow || over)) {
        char row[64];
        std::snprintf(row, sizeof row, "%.3f,%.4f\n",
                      std::min(seconds, m_storm->storm().endSeconds()), m_storm->trueMm());
        std::string reason;
        if (m_truth->append(row, reason) == RecordAppend::Failed)
            std::fprintf(stderr, "zr4620d-sim: --truth: %s\n", reason.c_str());
        m_nextTruthRow = seconds + kTruthEvery;
    }
    if (over && m_options.verbosity >= 1)
        std::fprintf(stderr,
                     "zr4620d-sim: the storm is over: %.3f mm fell, the bucket counted %.1f\n",
                     m_storm->trueMm(), std::floor(m_storm->countedMm() / 0.2 + 1e-9) * 0.2);
    m_stormOver = over;
}

Line::~Line() {
    removeLink();
    if (m_fd >= 0)
        close(m_fd);
    m_lock.release();
}

bool Line::lockDevice() {
    const std::string real = lockedDevicePath(m_options.device);
    PortLockResult lock = m_lock.take(real);
    if (lock.status == PortLockStatus::Free) {
        m_fd = ::open(m_options.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            logError(m_options.device.c_str());
            m_lock.release();
            return false;
        }
        lock = m_lock.claim(m_fd, real);
    }
    switch (lock.status) {
    case PortLockStatus::Free:
        return true;
    case PortLockStatus::Held:
        if (lock.holder.pid > 0)
            std::fprintf(stderr, "zr4620d-sim: %s is in use by %s (process %lld)\n",
                         m_options.device.c_str(),
                         lock.holder.program.empty() ? "another program"
                                                     : lock.holder.program.c_str(),
                         lock.holder.pid);
        else
            std::fprintf(stderr, "zr4620d-sim: %s is in use by another program\n",
                         m_options.device.c_str());
        break;
    case PortLockStatus::Stale:
        std::fprintf(stderr,
                     "zr4620d-sim: %s: the lock file %s was left by process %lld, which has "
                     "ended, and this user cannot remove it\n",
                     m_options.device.c_str(), lock.lockFile.c_str(), lock.holder.pid);
        break;
    case PortLockStatus::Failed:
        std::fprintf(stderr, "zr4620d-sim: %s: cannot make the lock file %s: %s\n",
                     m_options.device.c_str(), lock.lockFile.c_str(), std::strerror(lock.error));
        break;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
    m_lock.release();
    return false;
}

bool Line::open() {
    if (m_options.device.empty()) {
        m_fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd < 0 || grantpt(m_fd) != 0 || unlockpt(m_fd) != 0) {
            logError("cannot create a pseudo-terminal");
            return false;
        }
        const char* slave = ptsname(m_fd);
        if (!slave) {
            logError("ptsname");
            return false;
        }
        m_path = slave;
        m_isPty = true;
        // On a pty master the settings are those of the slave side: without this the slave
        // would echo our replies back to us and hold bytes back until a newline.
        // The master sets its own rate; one without a B constant (14400) starts at 19200.
        const int startRate = termiosSpeed(m_options.baud) == B0 ? 19200 : m_options.baud;
        if (!makeRaw(m_fd, startRate)) {
            logError("cannot set raw mode on the pseudo-terminal");
            return false;
        }
        // Until a master opens the slave side, the pty reports a hangup. The watch starts
        // before the path is told to anyone, so no open can come before it.
        m_hungUp = true;
        if (!m_slaveOpens.watch(m_path) && m_options.verbosity >= 2)
            std::fprintf(stderr, "zr4620d-sim: no notice of opens on %s, looking on a timer\n",
                         m_path.c_str());
    } else {
        if (!lockDevice())
            return false;
        if (!makeRaw(m_fd, m_options.baud)) {
            logError("cannot set the port to raw 8N1 at that baud rate");
            return false;
        }
        m_path = m_options.device;
    }
    fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    if (!setNonBlocking(m_fd)) {
        logError("fcntl");
        return false;
    }

    if (!m_options.link.empty()) {
        // A fresh install has no ~/.config/zr4620d yet: the link's directory is made, as the
        // window makes its settings directory.
        const std::filesystem::path parent = std::filesystem::path(m_options.link).parent_path();
        if (std::error_code made; !parent.empty() && !std::filesystem::is_directory(parent) &&
                                  !std::filesystem::create_directories(parent, made)) {
            std::fprintf(stderr, "zr4620d-sim: cannot make the directory %s: %s\n", parent.c_str(),
                         made ? made.message().c_str() : "it is not a directory");
            return false;
        }
        struct stat st {};
        if (lstat(m_options.link.c_str(), &st) == 0) {
            // A stale link from an earlier run is ours to replace; anything else is not.
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "zr4620d-sim: %s exists and is not a symbolic link\n",
                             m_options.link.c_str());
                return false;
            }
            if (unlink(m_options.link.c_str()) != 0) {
                logError(m_options.link.c_str());
                return false;
            }
        }
        if (symlink(m_path.c_str(), m_options.link.c_str()) != 0) {
            logError(m_options.link.c_str());
            return false;
        }
        m_linkMade = true;
    }
    return true;
}

void Line::removeLink() {
    if (!m_linkMade)
        return;
    m_linkMade = false;
    // Only our own link: another gauge may have taken the name over meanwhile.
    char target[4096];
    const ssize_t n = readlink(m_options.link.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<std::size_t>(n)) == m_path)
        unlink(m_options.link.c_str());
}

int Line::run() {
    const Clock::time_point start = Clock::now();
    const auto tipInterval =
        m_options.tipsPerMinute > 0
            ? milliseconds(static_cast<long>(60000.0 / m_options.tipsPerMinute))
            : milliseconds(0);
    m_nextTip = start + tipInterval;
    m_nextUpload = start + milliseconds(m_options.uploadMs);
    m_hangupCheck = start;

    for (;;) {
        Clock::time_point now = Clock::now();
        Clock::time_point wake = now + std::chrono::seconds(1);
        if (tipInterval.count() > 0)
            wake = std::min(wake, m_nextTip);
        if (m_options.uploadMs > 0)
            wake = std::min(wake, m_nextUpload);
        if (m_pourLeft > 0)
            wake = std::min(wake, m_nextPourTip);
        if (m_framer.sinceSilence() > 0)
            wake = std::min(wake, m_lastByte + kSilence);
        if (!m_outgoing.empty())
            wake = std::min(wake, m_outgoing.begin()->first);
        if (!m_held.empty())
            wake = std::min(wake, m_release);
        if (m_hungUp)
            wake = std::min(wake, m_hangupCheck);
        // The storm's tips come as the rain falls, in steps small beside any poll.
        if (m_storm && !m_stormOver)
            wake = std::min(wake, now + milliseconds(10));

        // Hung up, the master itself would poll POLLHUP without end: the loop waits on the
        // notice of the slave side's next open instead.
        const int watched = m_hungUp ? m_slaveOpens.fd() : m_fd;
        pollfd fds[2] = {{stopSignalWakeFd(), POLLIN, 0}, {watched, POLLIN, 0}};
        const nfds_t count = watched >= 0 ? 2 : 1;
        const auto waitMs = std::chrono::ceil<milliseconds>(wake - now).count();
        const int ready = poll(fds, count, static_cast<int>(std::max<long long>(0, waitMs)));
        if (ready < 0 && errno != EINTR) {
            logError("poll");
            return 1;
        }
        if (ready > 0 && (fds[0].revents & POLLIN))
            break;
        now = Clock::now();
        if (ready > 0 && count == 2 && watched == m_fd) {
            if (fds[1].revents & POLLIN)
                onReadable();
            else if (fds[1].revents & (POLLHUP | POLLERR))
                onHangup(now);
        } else if (ready > 0 && count == 2 && (fds[1].revents & POLLIN)) {
            // Opens noticed while a master held the line wake this once, for one probe.
            m_slaveOpens.drain();
            m_hangupCheck = now;
        }

        if (m_hungUp && now >= m_hangupCheck) {
            pollfd probe{m_fd, POLLIN, 0};
            if (poll(&probe, 1, 0) >= 0 && (probe.revents & POLLHUP)) {
                if (m_slaveOpens.fd() >= 0) {
                    m_hangupCheck = now + kWatchedHangupCheck;
                } else {
                    m_hangupCheck = now + m_hangupBackoff;
                    m_hangupBackoff = std::min(m_hangupBackoff * 2, kMaxHangupBackoff);
                }
            } else {
                m_hungUp = false;
                m_hangupBackoff = milliseconds(10);
                if (m_options.verbosity >= 2)
                    std::fprintf(stderr, "zr4620d-sim: master connected\n");
            }
        }
        followStorm(std::chrono::duration<double>(now - start).count());
        while (tipInterval.count() > 0 && now >= m_nextTip) {
            m_gauges.addTips(1);
            m_nextTip += tipInterval;
        }
        while (m_pourLeft > 0 && now >= m_nextPourTip) {
            m_gauges.addTips(1);
            if (++m_pourTips == m_options.resetAfterTips)
                m_gauges.resetCounts();
            --m_pourLeft;
            const Pour& pour = m_options.pours[m_poursStarted - 1];
            if (m_pourLeft == 0)
                m_pourSettled = m_nextPourTip +
                                std::max<Clock::duration>(m_options.pourSettle, 3 * pour.interval);
            m_nextPourTip += pour.interval;
        }
        while (m_options.uploadMs > 0 && now >= m_nextUpload) {
            send(m_gauges.uploadFrame(), now);
            m_nextUpload += milliseconds(m_options.uploadMs);
        }
        if (m_framer.sinceSilence() > 0 && now - m_lastByte >= kSilence) {
            if (m_options.verbosity >= 2 && m_framer.buffered() > 0)
                std::fprintf(stderr, "zr4620d-sim: silence after %zu bytes of no 8-byte frame\n",
                             m_framer.buffered());
            // A request of another length is framed by this silence and answered now.
            m_framer.silence();
            serveRequests();
        }
        flushDue(now);
    }
    removeLink();
    return 0;
}

void Line::onReadable() {
    std::uint8_t chunk[256];
    for (;;) {
        const ssize_t n = read(m_fd, chunk, sizeof chunk);
        if (n > 0) {
            m_framer.feed(chunk, static_cast<std::size_t>(n));
            m_lastByte = Clock::now();
            // The adapter's receiver hears the master's own driver, before any reply.
            if (m_options.echo)
                m_outgoing.emplace(m_lastByte, Bytes(chunk, chunk + n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            break;
        // 0 or EIO: the master closed the slave side.
        onHangup(Clock::now());
        break;
    }
    serveRequests();
}

void Line::startPour(Clock::time_point now) {
    if (m_poursStarted >= m_options.pours.size() || m_pourLeft > 0 || now < m_pourSettled)
        return;
    const Pour& pour = m_options.pours[m_poursStarted++];
    m_pourLeft = pour.tips;
    m_nextPourTip = now + pour.interval;
    if (m_pourLeft == 0)
        m_pourSettled = now + m_options.pourSettle;
    if (m_options.verbosity >= 1)
        std::fprintf(stderr,
                     "zr4620d-sim: pour %zu of %zu starts: %ld tips, one every %.1f ms (error "
                     "%+.2f %%)\n",
                     m_poursStarted, m_options.pours.size(), pour.tips,
                     pour.interval.count() / 1000.0, pour.errorPercent);
}

void Line::onHangup(Clock::time_point now) {
    if (!m_isPty)
        return; // a real port does not hang up; its errors are logged by read
    if (m_options.verbosity >= 2 && !m_hungUp)
        std::fprintf(stderr, "zr4620d-sim: master closed the line\n");
    m_hungUp = true;
    m_hangupCheck = now + m_hangupBackoff;
    m_framer.reset();
    // Whatever was still to be sent was meant for the master that left.
    m_outgoing.clear();
    m_held.clear();
}

void Line::serveRequests() {
    while (auto request = m_framer.next()) {
        log("rx", *request);
        if (auto reply = m_gauges.handle(*request)) {
            // A pour starts with a reading of the count: the master has its count from before.
            if ((*request)[1] == kFnReadHolding && (*request)[2] == 0 && (*request)[3] == 0)
                startPour(Clock::now());
            if (m_isPty && m_options.checkRate) {
                const int masterRate = lineSpeed(m_fd);
                if (masterRate > 0 && masterRate != m_options.baud) {
                    if (m_options.verbosity >= 2)
                        std::fprintf(stderr, "zr4620d-sim: the master runs at %d baud\n",
                                     masterRate);
                    *reply = receivedAtRate(*reply, m_options.baud, masterRate);
                }
            }
            if (!reply->empty())
                send(std::move(*reply), Clock::now() + milliseconds(m_options.replyDelayMs));
        } else if (m_options.verbosity >= 2)
            std::fprintf(stderr, "zr4620d-sim: not for us, no reply\n");
    }
}

bool Line::chance(double p) {
    if (p <= 0.0)
        return false;
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random) < p;
}

void Line::send(Bytes frame, Clock::time_point now) {
    if (chance(m_options.faults.drop)) {
        log("dropped", frame);
        return;
    }
    if (chance(m_options.faults.badCrc))
        frame.back() ^= 0xFF;
    if (chance(m_options.faults.noise))
        flipOneBit(frame);
    // Frames never overlap on the line: one that falls due while the pieces of another are
    // still going waits behind them.
    Clock::time_point due = now + milliseconds(m_options.faults.delayMs);
    if (!m_outgoing.empty())
        due = std::max(due, std::prev(m_outgoing.end())->first);
    if (m_options.faults.split && frame.size() >= 2) {
        const std::size_t pieces = std::uniform_int_distribution<std::size_t>(2, 3)(m_random);
        std::size_t from = 0;
        for (std::size_t k = 0; k < pieces; ++k) {
            const std::size_t to = k + 1 == pieces
                                       ? frame.size()
                                       : std::max(from + 1, frame.size() * (k + 1) / pieces);
            m_outgoing.emplace(due, Bytes(frame.begin() + from, frame.begin() + to));
            from = to;
            due += kSplitGap;
        }
        due -= kSplitGap;
    } else {
        m_outgoing.emplace(due, frame);
    }
    if (m_options.faults.garbage) {
        std::uniform_int_distribution<int> length(1, 4);
        std::uniform_int_distribution<int> byte(0, 255);
        Bytes noise(static_cast<std::size_t>(length(m_random)));
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(byte(m_random));
        m_outgoing.emplace(due + kGarbageGap, std::move(noise));
    }
}

void Line::flipOneBit(Bytes& frame) {
    if (frame.empty())
        return;
    const std::size_t at =
        std::uniform_int_distribution<std::size_t>(0, frame.size() - 1)(m_random);
    const int bit = std::uniform_int_distribution<int>(0, 7)(m_random);
    frame[at] ^= static_cast<std::uint8_t>(1U << bit);
}

void Line::flushDue(Clock::time_point now) {
    while (!m_outgoing.empty() && m_outgoing.begin()->first <= now) {
        if (m_options.latencyMs > 0) {
            // The timer starts with the first byte into an empty buffer.
            if (m_held.empty())
                m_release = m_outgoing.begin()->first + milliseconds(m_options.latencyMs);
            const Bytes& bytes = m_outgoing.begin()->second;
            m_held.insert(m_held.end(), bytes.begin(), bytes.end());
        } else {
            writeNow(m_outgoing.begin()->second);
        }
        m_outgoing.erase(m_outgoing.begin());
    }
    if (!m_held.empty() && now >= m_release) {
        writeNow(m_held);
        m_held.clear();
    }
}

void Line::writeNow(const Bytes& bytes) {
    if (m_hungUp) {
        log("nobody listens, not sent", bytes);
        return;
    }
    log("tx", bytes);
    const ssize_t n = write(m_fd, bytes.data(), bytes.size());
    if (n < 0 && m_options.verbosity >= 1)
        logError("write");
    else if (n >= 0 && static_cast<std::size_t>(n) < bytes.size() && m_options.verbosity >= 1)
        std::fprintf(stderr, "zr4620d-sim: line full, %zu bytes lost\n",
                     bytes.size() - static_cast<std::size_t>(n));
}

void Line::log(const char* what, const Bytes& bytes) const {
    if (m_options.verbosity < 2)
        return;
    std::string hex;
    char pair[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, " %02X", b);
        hex += pair;
    }
    std::fprintf(stderr, "zr4620d-sim: %s%s\n", what, hex.c_str());
}

} // namespace sim
