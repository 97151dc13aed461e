// The window program's stop signals: INT, TERM and HUP each end the event loop, and each
// brings back a call that blocks before the loop runs (an open of a FIFO, a read), rather
// than leaving it deaf to the stop.
#include "app/stop_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <unistd.h>
#endif

class TstStopSignals : public QObject {
    Q_OBJECT
private slots:
    void stopEndsABlockedCallAndTheLoop_data() {
#ifdef Q_OS_UNIX
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
#endif
    }
    void stopEndsABlockedCallAndTheLoop() {
#ifndef Q_OS_UNIX
        QSKIP("POSIX signals");
#else
        QFETCH(int, sig);
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const auto closePipe = qScopeGuard([&] {
            ::close(fds[0]);
            ::close(fds[1]);
        });
        const StopSignals stop(*QCoreApplication::instance());

        // The signal goes to this thread, again and again until the read is back (one
        // may come before the read begins); after 5 s a byte ends the read anyway, so
        // that a read the signal did not interrupt fails the test instead of hanging it.
        const pthread_t reader = ::pthread_self();
        std::atomic<bool> back{false};
        std::thread sender([&] {
            for (int i = 0; i < 250 && !back; ++i) {
                ::pthread_kill(reader, sig);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!back) [[maybe_unused]]
                const auto n = ::write(fds[1], "x", 1);
        });
        char byte = 0;
        const ssize_t n = ::read(fds[0], &byte, 1);
        const int error = errno;
        back = true;
        sender.join();
        QCOMPARE(n, ssize_t(-1));
        QCOMPARE(error, EINTR);

        // And the loop ends on it, without anything else asking.
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        bound.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
#endif
    }
};

QTEST_GUILESS_MAIN(TstStopSignals)
#include "tst_stop_signals.moc"
