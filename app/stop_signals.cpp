#include "app/stop_signals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {
// A signal handler reaches nothing but what is static: the pipe's two ends, set before
// the handlers are installed and never changed while they are.
int s_pipe[2] = {-1, -1};

void onStopSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
} // namespace
#endif

StopSignals::StopSignals(QCoreApplication& app) {
#ifdef Q_OS_UNIX
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(s_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, &app, [this, &app] {
        char bytes[16];
        while (::read(s_pipe[0], bytes, sizeof bytes) > 0) {
        }
        m_notifier->setEnabled(false);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call that blocks before the event loop runs (an open, a read) comes
    // back with EINTR instead of going on deaf to the stop; the loop then takes the byte.
    action.sa_flags = 0;
    for (int sig : kStopSignals)
        ::sigaction(sig, &action, nullptr);
#else
    Q_UNUSED(app);
#endif
}

StopSignals::~StopSignals() {
#ifdef Q_OS_UNIX
    if (s_pipe[0] < 0)
        return;
    for (int sig : kStopSignals)
        ::signal(sig, SIG_DFL);
    m_notifier.reset();
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
#endif
}

void StopSignals::ignoreWriteSignals() {
#ifdef Q_OS_UNIX
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
#endif
}
