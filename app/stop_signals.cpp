#include "app/stop_signals.h"

#include <QCoreApplication>

#ifdef Q_OS_UNIX
#include "core/signals/stop_signal_pipe.h"
#endif

StopSignals::StopSignals(QCoreApplication& app) {
#ifdef Q_OS_UNIX
    // The handler of core/signals does not restart the call it interrupts: a call that
    // blocks before the event loop runs (an open, a read) comes back with EINTR instead of
    // going on deaf to the stop; the loop then takes the byte.
    if (!installStopSignalPipe()) {
        // Without the pipe nothing would end the loop: the default actions end the program.
        removeStopSignalPipe();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(stopSignalWakeFd(), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, &app, [this, &app] {
        drainStopSignalPipe();
        m_notifier->setEnabled(false);
        app.quit();
    });
#else
    Q_UNUSED(app);
#endif
}

StopSignals::~StopSignals() {
#ifdef Q_OS_UNIX
    m_notifier.reset();
    removeStopSignalPipe();
#endif
}

void StopSignals::ignoreWriteSignals() {
#ifdef Q_OS_UNIX
    ::ignoreWriteSignals();
#endif
}
