// The one piece of state a signal handler may touch is a static flag (and the write end of a
// pipe): there is no object to reach from inside it.
#include "cli/interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <thread>

namespace {
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_signal{0};
int g_wakeRead = -1;
#ifndef _WIN32
int g_wakeWrite = -1;
#endif

#ifdef _WIN32
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        g_interrupted = true;
        return TRUE;
    }
    return FALSE;
}
#else
void onSignal(int sig) {
    const int saved = errno;
    g_signal = sig;
    g_interrupted = true;
    if (g_wakeWrite >= 0) {
        const char byte = 1;
        // The pipe is non-blocking: a full one already wakes every poll.
        [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    }
    errno = saved;
}
#endif
} // namespace

void installInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    int fds[2];
    if (g_wakeRead < 0 && pipe(fds) == 0) {
        for (int fd : fds) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        g_wakeRead = fds[0];
        g_wakeWrite = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call in progress returns with EINTR at once.
    action.sa_flags = 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
#endif
}

bool interrupted() {
    return g_interrupted;
}

int interruptSignal() {
    return g_signal;
}

int interruptWakeFd() {
    return g_wakeRead;
}

bool waitUnlessStopped(std::chrono::steady_clock::time_point until) {
    using namespace std::chrono;
    while (!interrupted()) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now());
        if (left.count() <= 0)
            break;
#ifdef _WIN32
        // The console handler sets only the flag: look at it often.
        std::this_thread::sleep_for(std::min(left, milliseconds(20)));
#else
        if (g_wakeRead < 0) {
            std::this_thread::sleep_for(std::min(left, milliseconds(20)));
            continue;
        }
        pollfd wake{g_wakeRead, POLLIN, 0};
        // The wake pipe is left full: every wait after a stop signal ends at once.
        (void)::poll(&wake, 1,
                     static_cast<int>(std::min<milliseconds::rep>(left.count() + 1, 60000)));
#endif
    }
    return interrupted();
}
