// The stop signals' self-pipe: each stop signal is kept and wakes a poll at once, the wake
// stays until it is taken, a full pipe neither blocks the handler nor disturbs the errno of
// the code it interrupted, and removing it puts everything back.
#include "core/signals/stop_signal_pipe.h"

#include <QtTest>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <poll.h>
#endif

namespace {
#ifndef _WIN32
bool wakeReadable() {
    pollfd wake{stopSignalWakeFd(), POLLIN, 0};
    return ::poll(&wake, 1, 0) == 1 && (wake.revents & POLLIN);
}
#endif
} // namespace

class TstStopSignalPipe : public QObject {
    Q_OBJECT
private slots:
    void cleanup() {
#ifndef _WIN32
        removeStopSignalPipe();
#endif
    }

    void eachStopSignalWakesUntilDrained_data() {
        QTest::addColumn<int>("sig");
#ifndef _WIN32
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
#endif
    }
    void eachStopSignalWakesUntilDrained() {
#ifdef _WIN32
        QSKIP("POSIX signals");
#else
        QFETCH(int, sig);
        QVERIFY(installStopSignalPipe());
        QVERIFY(stopSignalWakeFd() >= 0);
        QCOMPARE(stopSignalReceived(), 0);
        QVERIFY(!wakeReadable());

        // raise() runs the handler before it returns, in this thread.
        QCOMPARE(::raise(sig), 0);
        QCOMPARE(stopSignalReceived(), sig);
        QVERIFY(wakeReadable());
        QVERIFY(wakeReadable()); // looking does not take it
        drainStopSignalPipe();
        QVERIFY(!wakeReadable());
        QCOMPARE(stopSignalReceived(), sig);
#endif
    }

    void fullPipeKeepsTheInterruptedErrno() {
#ifdef _WIN32
        QSKIP("POSIX signals");
#else
        QVERIFY(installStopSignalPipe());
        // More signals than a pipe holds bytes (64 KiB on Linux, less elsewhere): the later
        // writes fail with EAGAIN inside the handler, and must not block it.
        for (int i = 0; i < 70000; ++i)
            ::raise(SIGTERM);
        errno = EDOM;
        QCOMPARE(::raise(SIGTERM), 0);
        QCOMPARE(errno, EDOM);
        QVERIFY(wakeReadable());
#endif
    }

    void removeRestoresTheDefaults() {
#ifdef _WIN32
        QSKIP("POSIX signals");
#else
        QVERIFY(installStopSignalPipe());
        QVERIFY(installStopSignalPipe()); // twice is once
        ::raise(SIGHUP);
        removeStopSignalPipe();
        QCOMPARE(stopSignalWakeFd(), -1);
        QCOMPARE(stopSignalReceived(), 0);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction now {};
            QCOMPARE(::sigaction(sig, nullptr, &now), 0);
            QVERIFY2(now.sa_handler == SIG_DFL, qPrintable(QString::number(sig)));
        }
        // Installed again, it starts afresh: no wake left from before.
        QVERIFY(installStopSignalPipe());
        QVERIFY(stopSignalWakeFd() >= 0);
        QVERIFY(!wakeReadable());
#endif
    }
};

QTEST_GUILESS_MAIN(TstStopSignalPipe)
#include "tst_stop_signal_pipe.moc"
