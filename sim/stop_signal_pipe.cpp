#include "sim/stop_signal_pipe.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <signal.h>
#include <unistd.h>

namespace sim {

namespace {
// What a signal handler may reach: the pipe's two ends, set before the handlers are.
int s_stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = write(s_stopPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

bool installStopSignals() {
    if (pipe2(s_stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    return true;
}

int stopSignalFd() {
    return s_stopPipe[0];
}

} // namespace sim
