// How zr4620d meets the signals a session sends it. SIGTERM, SIGINT and SIGHUP end the
// event loop, so that the port is closed (and its lock file removed) as on closing the
// window; a write to a pipe whose reader left, or beyond a file-size limit, fails with
// an error that the caller tells (EPIPE, EFBIG) instead of ending the program. One
// handler serves all three stop signals; it does not restart the call it interrupts, so
// that a call blocking before the event loop runs comes back (EINTR) on a stop.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

class QCoreApplication;

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Quits app when a stop signal arrives; the handler only writes a byte to a pipe,
    // which the event loop reads.
    explicit StopSignals(QCoreApplication& app);
    ~StopSignals() override;

    // SIGPIPE and SIGXFSZ: the failing write reports the error instead.
    static void ignoreWriteSignals();

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};
