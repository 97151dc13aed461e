// UUCP lock files and descriptor locks for serial ports; POSIX only, nothing on Windows.
#include "core/settings/port_lock.h"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <utility>

#ifndef _WIN32
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
// A lock file whose first line is no process number yet may be one being written; only
// one older than this is taken for rubbish.
constexpr auto kUnwrittenGrace = std::chrono::seconds(5);
// Another program may put a new lock where a stale one was, between our look and our
// removal; a few rounds settle it.
constexpr int kTakeRounds = 4;

std::string firstLineOf(const char* path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// The layout Qt's QLockFile writes and reads: with the host and boot named, a Qt program
// that finds our lock after we died removes it at once instead of after its own time-out.
std::string lockFileText(const std::string& program) {
    return std::to_string(::getpid()) + '\n' + program + '\n' + hostName() + '\n' +
           firstLineOf("/etc/machine-id") + '\n' + firstLineOf("/proc/sys/kernel/random/boot_id") +
           '\n';
}

bool processAlive(long long pid) {
    if (pid <= 0 || pid > INT_MAX)
        return false;
    // EPERM: it lives, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

struct LockFileContent {
    long long pid = 0; // 0: no process number on the first line
    std::string program;
};

LockFileContent parseLockFile(const std::string& text) {
    LockFileContent content;
    std::size_t at = text.find_first_not_of(' '); // HDB-style locks pad the number
    if (at == std::string::npos)
        return content;
    long long pid = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 12) {
        pid = pid * 10 + (text[at++] - '0');
        ++digits;
    }
    if (digits == 0 || (at < text.size() && text[at] != '\n' && text[at] != ' '))
        return content;
    content.pid = pid;
    const std::size_t lineEnd = text.find('\n', at);
    if (lineEnd != std::string::npos) {
        const std::size_t next = text.find('\n', lineEnd + 1);
        content.program = text.substr(lineEnd + 1, next == std::string::npos ? std::string::npos
                                                                             : next - lineEnd - 1);
    }
    return content;
}

enum class Look { Gone, Held, Stale };

struct LookResult {
    Look look = Look::Gone;
    LockFileState state = LockFileState::Named;
    LockFileContent content;
    int error = 0;
};

// What the lock file at path says now; a stale one is removed where this user may.
LookResult lookAt(const std::string& path) {
    LookResult result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return result;
        // Somebody's, and not ours to judge: a link is followed by nobody careful, and a
        // file this user may not read may well be another user's live lock.
        result.look = Look::Held;
        result.state = errno == ELOOP ? LockFileState::Link : LockFileState::Unreadable;
        return result;
    }
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const std::string text(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    result.content = parseLockFile(text);
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    // No program makes a directory for a lock, and unlink cannot remove one.
    if (known && S_ISDIR(info.st_mode)) {
        ::close(fd);
        result.look = Look::Held;
        result.state = LockFileState::Directory;
        return result;
    }
    // A holder of ours or of Qt's keeps a flock on its lock file as long as it lives.
    const bool flocked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    const bool young = known && std::chrono::system_clock::now() -
                                        std::chrono::system_clock::from_time_t(info.st_mtime) <
                                    kUnwrittenGrace;
    const bool alive = processAlive(result.content.pid);
    if (flocked || alive || (result.content.pid == 0 && young)) {
        ::close(fd);
        result.look = Look::Held;
        if (!alive)
            result.state = flocked ? LockFileState::Flocked : LockFileState::Unwritten;
        return result;
    }
    // Only the file we judged, not one that replaced it meanwhile.
    struct stat now {};
    const bool same = known && ::lstat(path.c_str(), &now) == 0 && now.st_ino == info.st_ino &&
                      now.st_dev == info.st_dev;
    if (!same) {
        ::close(fd);
        return result; // gone or replaced: look again
    }
    const int removed = ::unlink(path.c_str());
    result.error = errno;
    ::close(fd);
    if (removed == 0 || result.error == ENOENT)
        return result;
    result.look = Look::Stale;
    return result;
}
#endif

} // namespace

std::vector<std::string> systemLockDirectories() {
#ifdef _WIN32
    return {};
#else
    return {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
            "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
#endif
}

std::string lockedDevicePath(const std::string& device) {
#ifdef _WIN32
    return device;
#else
    char* real = ::realpath(device.c_str(), nullptr);
    if (!real)
        return device;
    std::string path(real);
    std::free(real);
    return path;
#endif
}

std::string portLockName(const std::string& device) {
    std::string name = lockedDevicePath(device);
    if (name.rfind("/dev/", 0) == 0)
        name.erase(0, 5);
    for (char& c : name)
        if (c == '/')
            c = '_';
    return "LCK.." + name;
}

PortLock::PortLock(std::string program, std::vector<std::string> lockDirectories)
    : m_program(std::move(program)), m_dirs(std::move(lockDirectories)) {}

PortLock::~PortLock() {
    release();
}

std::optional<std::string> PortLock::lockFileFor(const std::string& device) const {
#ifdef _WIN32
    (void)device;
    return std::nullopt;
#else
    // The choice Qt's serial port makes, so that the window and we meet at one file.
    const std::string name = portLockName(device);
    for (const std::string& dir : m_dirs) {
        const std::string path = dir + "/" + name;
        if (::access(dir.c_str(), R_OK) != 0)
            continue;
        if (::access(path.c_str(), F_OK) == 0 || ::access(dir.c_str(), W_OK | X_OK) == 0)
            return lockedDevicePath(dir) + "/" + name; // /var/lock is /run/lock on Debian
    }
    return std::nullopt;
#endif
}

PortLockResult PortLock::probe(const std::string& device) {
    PortLockResult result;
#ifndef _WIN32
    const std::optional<std::string> path = lockFileFor(device);
    if (!path)
        return result;
    result.lockFile = *path;
    if (m_fd >= 0 && m_file == *path)
        return result; // our own
    const LookResult look = lookAt(*path);
    result.holder = {look.content.pid, look.content.program};
    result.state = look.state;
    if (look.look == Look::Held)
        result.status = PortLockStatus::Held;
    else if (look.look == Look::Stale)
        result.status = PortLockStatus::Stale;
#else
    (void)device;
#endif
    return result;
}

PortLockResult PortLock::take(const std::string& device) {
    PortLockResult result;
#ifndef _WIN32
    release();
    const std::optional<std::string> path = lockFileFor(device);
    if (!path) {
        result.status = PortLockStatus::Failed;
        result.error = EACCES;
        return result;
    }
    result.lockFile = *path;
    const std::string text = lockFileText(m_program);
    const std::string dir = path->substr(0, path->rfind('/'));
    for (int round = 0; round < kTakeRounds; ++round) {
        // Written and locked under a name of its own, then linked into place: nobody ever
        // sees our lock file empty or without its flock.
        const std::string temporary =
            dir + "/LTMP." + std::to_string(::getpid()) + "." + std::to_string(round);
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            result.status = PortLockStatus::Failed;
            result.error = errno;
            return result;
        }
        ::fchmod(fd, 0644); // whatever the umask: others read who holds the port
        const bool written =
            ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int linked = written ? ::link(temporary.c_str(), path->c_str()) : -1;
        const int error = written ? errno : EIO;
        ::unlink(temporary.c_str());
        if (linked == 0) {
            m_fd = fd;
            m_file = *path;
            result.status = PortLockStatus::Free;
            return result;
        }
        ::close(fd);
        if (error != EEXIST) {
            result.status = PortLockStatus::Failed;
            result.error = error;
            return result;
        }
        const LookResult look = lookAt(*path);
        result.holder = {look.content.pid, look.content.program};
        result.state = look.state;
        if (look.look == Look::Held) {
            result.status = PortLockStatus::Held;
            return result;
        }
        if (look.look == Look::Stale) {
            result.status = PortLockStatus::Stale;
            return result;
        }
    }
    result.status = PortLockStatus::Held;
#else
    (void)device;
#endif
    return result;
}

PortLockResult PortLock::claim(int fd, const std::string& device) {
    PortLockResult result;
#ifndef _WIN32
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK)
        return result; // a device without flock support has only its lock file
    result.status = PortLockStatus::Held;
    // Whoever it is keeps no lock file of its own under this name; where one is there and
    // not ours, it names the holder.
    const std::optional<std::string> path = lockFileFor(device);
    if (path && !(m_fd >= 0 && m_file == *path)) {
        const LookResult look = lookAt(*path);
        if (look.look == Look::Held && look.content.pid != ::getpid())
            result.holder = {look.content.pid, look.content.program};
        result.lockFile = *path;
    }
#else
    (void)fd;
    (void)device;
#endif
    return result;
}

void PortLock::release() {
#ifndef _WIN32
    if (m_fd < 0)
        return;
    // Only the file that is still ours: a stale-lock removal by another may have replaced it.
    struct stat mine {};
    struct stat there {};
    if (::fstat(m_fd, &mine) == 0 && ::lstat(m_file.c_str(), &there) == 0 &&
        mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)
        ::unlink(m_file.c_str());
    ::close(m_fd);
    m_fd = -1;
    m_file.clear();
#endif
}
