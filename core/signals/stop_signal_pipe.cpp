#include "core/signals/stop_signal_pipe.h"

#ifndef _WIN32

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int s_pipe[2] = {-1, -1};
volatile std::sig_atomic_t s_received = 0;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onStopSignal(int sig) {
    const int saved = errno;
    s_received = sig;
    const char byte = 1;
    // Non-blocking: a full pipe already wakes every poll, and the write only fails (as it
    // does on a pipe that could not be made).
    [[maybe_unused]] const auto n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool installStopSignalPipe() {
    if (int fds[2]; s_pipe[0] < 0 && ::pipe(fds) == 0) {
        for (int fd : fds) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        s_pipe[0] = fds[0];
        s_pipe[1] = fds[1];
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int sig : kStopSignals)
        ::sigaction(sig, &action, nullptr);
    return s_pipe[0] >= 0;
}

int stopSignalWakeFd() {
    return s_pipe[0];
}

int stopSignalReceived() {
    return s_received;
}

void drainStopSignalPipe() {
    if (s_pipe[0] < 0)
        return;
    char bytes[64];
    while (::read(s_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

void removeStopSignalPipe() {
    for (int sig : kStopSignals)
        ::signal(sig, SIG_DFL);
    if (s_pipe[0] >= 0) {
        ::close(s_pipe[0]);
        ::close(s_pipe[1]);
    }
    s_pipe[0] = s_pipe[1] = -1;
    s_received = 0;
}

void ignoreWriteSignals() {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
}

#endif
