#include "bench/child_process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace child {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<char*> cArgv(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const std::string& a : argv)
        out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// After fork, in the child: the pipes become stdout and stderr, then exec.
[[noreturn]] void execChild(const std::vector<std::string>& argv, int out, int err) {
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0)
        ::dup2(null, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    std::vector<char*> args = cArgv(argv);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

int statusOf(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

bool drain(int fd, std::string& into) {
    std::array<char, 4096> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0)
        return false;
    into.append(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

} // namespace

Finished run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    Finished f;
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return f;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return f;
    }
    const auto started = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        execChild(argv, out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return f;
    }
    const auto deadline = started + limit;
    std::array<pollfd, 2> fds{{{out[0], POLLIN, 0}, {err[0], POLLIN, 0}}};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            f.timedOut = true;
            break;
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(left.count()) + 1) < 0 &&
            errno != EINTR)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (!drain(fds[i].fd, i == 0 ? f.out : f.err)) {
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    f.ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    f.status = f.timedOut ? -1 : statusOf(wstatus);
    ::close(out[0]);
    ::close(err[0]);
    return f;
}

Background::~Background() {
    stop();
}

std::string Background::start(const std::vector<std::string>& argv,
                              std::chrono::milliseconds limit) {
    stop();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return {};
    // Its stderr is the bench's: a simulator that complains is seen.
    m_pid = ::fork();
    if (m_pid == 0)
        execChild(argv, out[1], STDERR_FILENO);
    ::close(out[1]);
    if (m_pid < 0) {
        ::close(out[0]);
        return {};
    }
    m_out = out[0];
    std::string line;
    const auto deadline = Clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{m_out, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0 ||
            !drain(m_out, line))
            return {};
    }
    return line.substr(0, line.find('\n'));
}

bool Background::launch(const std::vector<std::string>& argv) {
    stop();
    m_pid = ::fork();
    if (m_pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        execChild(argv, null, null);
    }
    return m_pid > 0;
}

void terminate(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int wstatus = 0;
    const auto deadline = Clock::now() + grace;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Background::stop() {
    terminate(m_pid, std::chrono::seconds(1));
    m_pid = -1;
    if (m_out >= 0)
        ::close(m_out);
    m_out = -1;
}

void Background::swap(Background& other) noexcept {
    std::swap(m_pid, other.m_pid);
    std::swap(m_out, other.m_out);
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    while (from <= dirs.size()) {
        const std::size_t colon = std::min(dirs.find(':', from), dirs.size());
        const std::string dir = dirs.substr(from, colon - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        from = colon + 1;
    }
    return {};
}

} // namespace child
