// On POSIX the stop signals go through the one self-pipe of core/signals; on Windows the
// console handler sets the one flag a handler may touch, a static one: there is no object to
// reach from inside it.
#include "cli/interrupt.h"

#include "core/signals/stop_signal_pipe.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
#ifdef _WIN32
std::atomic<bool> g_interrupted{false};

BOOL WINAPI onConsoleControl(DWORD type) {
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
        g_interrupted = true;
        return TRUE;
    }
    return FALSE;
}
#endif
} // namespace

void installInterruptHandler() {
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#else
    // Without a pipe the flag still works; the waits then look at it every 20 ms.
    (void)installStopSignalPipe();
#endif
}

bool interrupted() {
#ifdef _WIN32
    return g_interrupted;
#else
    return stopSignalReceived() != 0;
#endif
}

int interruptSignal() {
#ifdef _WIN32
    return 0;
#else
    return stopSignalReceived();
#endif
}

int interruptWakeFd() {
#ifdef _WIN32
    return -1;
#else
    return stopSignalWakeFd();
#endif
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
        const int wakeFd = interruptWakeFd();
        if (wakeFd < 0) {
            std::this_thread::sleep_for(std::min(left, milliseconds(20)));
            continue;
        }
        pollfd wake{wakeFd, POLLIN, 0};
        // The wake pipe is left full: every wait after a stop signal ends at once.
        (void)::poll(&wake, 1,
                     static_cast<int>(std::min<milliseconds::rep>(left.count() + 1, 60000)));
#endif
    }
    return interrupted();
}
