// The serial layer on a real pseudo-terminal: the test holds the master and plays the gauge,
// the layer opens the slave through a COM4 link in its program directory.
#include "serial/qt_serial_port.h"
#include "tests/support/process_usage.h"
#include "tests/support/pty_peer.h"

#include <QEventLoop>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

Bytes bytesOf(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}

QByteArray arrayOf(const std::optional<Bytes>& b) {
    return b ? QByteArray(reinterpret_cast<const char*>(b->data()), qsizetype(b->size()))
             : QByteArray();
}

// Runs what is already queued, and what that queues in turn, once: a delivery that the
// layer posted has had its chance to run when this returns.
void settle() {
    QEventLoop loop;
    QMetaObject::invokeMethod(
        &loop,
        [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); },
        Qt::QueuedConnection);
    loop.exec();
}

// One port on one pty, with an OnComm handler that records the events it sees.
struct Rig {
    QTemporaryDir dir;
    PtyPeer peer;
    HandlerGate gate;
    QtSerialPort port{dir.path(), gate};
    std::vector<int> events;
    // Set by tests that want the handler to consume like reply handling does.
    bool drain = false;
    QList<QByteArray> blocks;

    Rig() {
        port.setOnComm([this] {
            events.push_back(port.commEvent());
            if (drain && port.commEvent() == comEvReceive) {
                blocks.append(arrayOf(port.input()));
                port.setInBufferCount(0);
            }
        });
    }
    bool open() {
        return dir.isValid() && peer.linkAs(dir.path(), QStringLiteral("COM4")) &&
               port.setCommPort(4) && port.setPortOpen(true);
    }
};

} // namespace

#define SKIP_WITHOUT_PTY(rig)                                                                      \
    if (!(rig).peer.isValid())                                                                     \
    QSKIP("needs POSIX pseudo-terminals")

class TstSerialPort : public QObject {
    Q_OBJECT
private slots:
    void outputArrivesInOrder() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(!rig.port.setOutput(bytesOf("\x01")));
        QVERIFY(rig.open());

        const QByteArray first = QByteArray::fromHex("0203000000018439");
        const QByteArray second = QByteArray::fromHex("0203000500019438");
        QVERIFY(rig.port.setOutput(bytesOf(first)));
        QVERIFY(rig.port.setOutput(bytesOf(second)));
        QCOMPARE(rig.peer.readAll(3000, first.size() + second.size()), first + second);
    }

    // More than the line takes at once: what it cannot take yet waits its turn, and a
    // request written meanwhile comes after it, nothing lost or reordered.
    void outputBeyondWhatTheLineTakesArrivesWhole() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QByteArray large(256 * 1024, Qt::Uninitialized);
        for (qsizetype k = 0; k < large.size(); ++k)
            large[k] = char(k * 7 % 251);
        const QByteArray request = QByteArray::fromHex("0203000000018439");
        QVERIFY(rig.port.setOutput(bytesOf(large)));
        QVERIFY(rig.port.setOutput(bytesOf(request)));
        QByteArray received;
        while (received.size() < large.size() + request.size()) {
            const QByteArray more = rig.peer.readAll(3000, 1);
            if (more.isEmpty())
                break;
            received += more;
        }
        QCOMPARE(received.size(), large.size() + request.size());
        QVERIFY(received == large + request);
    }

    void openCloseLifecycle() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.port.setPortOpen(false)); // closing a closed port is fine
        QVERIFY(rig.open());
        QVERIFY(rig.port.portOpen());
        QVERIFY(!rig.port.setPortOpen(true));
        QVERIFY(rig.port.portOpen());
        QVERIFY(rig.port.setPortOpen(false));
        QVERIFY(!rig.port.portOpen());
        // Reopening proves the lock file and the exclusive claim were released.
        QVERIFY(rig.port.setPortOpen(true));
        QVERIFY(rig.port.setOutput(bytesOf("\x55")));
        QCOMPARE(rig.peer.readAll(3000, 1), QByteArray("\x55"));
    }

    void openingMissingDeviceFails() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        HandlerGate gate;
        QtSerialPort port(dir.path(), gate);
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(dir.filePath("no-such-tty"), dir.filePath("COM4")));
        QVERIFY(port.setCommPort(4));
        QCOMPARE(port.deviceName(), dir.filePath("no-such-tty"));
#else
        QVERIFY(port.setCommPort(255));
#endif
        QVERIFY(!port.setPortOpen(true));
        QVERIFY(!port.portOpen());
        QVERIFY(!port.setOutput(bytesOf("\x01")));
        QVERIFY(!port.input().has_value());
        // A failed opening leaves the port free to be configured again.
        QVERIFY(port.setCommPort(5));
    }

    void thresholdEvents_data() {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<QList<QByteArray>>("pieces");
        // Events seen after each piece has been buffered.
        QTest::addColumn<QList<int>>("eventsAfter");

        const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
        QTest::newRow("3: 010203 at once") << 3 << QList{hex("010203")} << QList{1};
        QTest::newRow("3: 01 then 0203") << 3 << QList{hex("01"), hex("0203")} << QList{0, 1};
        QTest::newRow("3: 01, 02, 03, then 0405 while unread")
            << 3 << QList{hex("01"), hex("02"), hex("03"), hex("0405")} << QList{0, 0, 1, 2};
        QTest::newRow("11: 7-byte reply is short")
            << 11 << QList{hex("02030200012C00")} << QList{0};
        QTest::newRow("11: 0203060000FFFF0028 then 25B1 completes it")
            << 11 << QList{hex("0203060000FFFF0028"), hex("25B1")} << QList{0, 1};
        QTest::newRow("1: every piece") << 1 << QList{hex("01"), hex("02")} << QList{1, 2};
        QTest::newRow("0: never") << 0 << QList{hex("0102030405060708090A0B0C")} << QList{0};
    }

    void thresholdEvents() {
        QFETCH(int, threshold);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<int>, eventsAfter);

        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QVERIFY(rig.port.setRThreshold(threshold));

        QByteArray sent;
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QVERIFY(rig.peer.write(pieces[i]));
            sent += pieces[i];
            QTRY_COMPARE_WITH_TIMEOUT(rig.port.inBufferCount(), int(sent.size()), 3000);
            settle();
            QCOMPARE(int(rig.events.size()), eventsAfter[i]);
        }
        for (int event : rig.events)
            QCOMPARE(event, comEvReceive);

        QCOMPARE(arrayOf(rig.port.input()), sent);
        QCOMPARE(rig.port.inBufferCount(), 0);
    }

    void laterBlockRaisesAgain() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        rig.drain = true;
        QVERIFY(rig.open());
        QVERIFY(rig.port.setRThreshold(7));

        const QByteArray first = QByteArray::fromHex("02030200012CBD");
        const QByteArray second = QByteArray::fromHex("020302012C3CB1");
        QVERIFY(rig.peer.write(first));
        QTRY_COMPARE_WITH_TIMEOUT(rig.blocks.size(), 1, 3000);
        QVERIFY(rig.peer.write(second));
        QTRY_COMPARE_WITH_TIMEOUT(rig.blocks.size(), 2, 3000);
        settle();
        QCOMPARE(rig.blocks, (QList<QByteArray>{first, second}));
        QCOMPARE(rig.events, (std::vector<int>{comEvReceive, comEvReceive}));
        QCOMPARE(rig.port.inBufferCount(), 0);
    }

    void inputLenLimitsEachRead() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QVERIFY(rig.peer.write(QByteArray::fromHex("0102030405")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.port.inBufferCount(), 5, 3000);

        QVERIFY(rig.port.setInputLen(2));
        QCOMPARE(arrayOf(rig.port.input()), QByteArray::fromHex("0102"));
        QCOMPARE(rig.port.inBufferCount(), 3);
        QCOMPARE(arrayOf(rig.port.input()), QByteArray::fromHex("0304"));
        QCOMPARE(arrayOf(rig.port.input()), QByteArray::fromHex("05"));
        const auto empty = rig.port.input();
        QVERIFY(empty.has_value());
        QVERIFY(empty->empty());

        QVERIFY(rig.port.setInputLen(0));
        QVERIFY(rig.peer.write(QByteArray::fromHex("0A0B0C")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.port.inBufferCount(), 3, 3000);
        QVERIFY(rig.port.setInBufferCount(0));
        QCOMPARE(rig.port.inBufferCount(), 0);
        QVERIFY(rig.port.input()->empty());
    }

    void receiveSettingsWhileClosed() {
        QTemporaryDir dir;
        HandlerGate gate;
        QtSerialPort port(dir.path(), gate);
        // Start-up prepares the receiver before any port is open.
        QVERIFY(port.setInputMode(comInputModeBinary));
        QVERIFY(port.setInputLen(0));
        QVERIFY(port.setInBufferCount(0));
        QVERIFY(port.setOutBufferCount(0));
        QVERIFY(port.setSThreshold(0));
        QVERIFY(port.setRThreshold(11));
        QCOMPARE(port.inputMode(), comInputModeBinary);
        QCOMPARE(port.rThreshold(), 11);
        QVERIFY(!port.input().has_value());

        QVERIFY(!port.setRThreshold(-1));
        QVERIFY(!port.setInputLen(-1));
        QVERIFY(!port.setInputMode(2));
        QVERIFY(!port.setInBufferCount(3));
        QCOMPARE(port.rThreshold(), 11);
        QCOMPARE(port.inputMode(), comInputModeBinary);
    }

    void eventsWaitForRunningHandler_data() {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("handlerDropsBuffer");
        QTest::addColumn<int>("eventsAfterwards");

        const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
        QTest::newRow("010203 arrives meanwhile") << QList{hex("010203")} << false << 1;
        QTest::newRow("01 and 02030405 arrive meanwhile")
            << QList{hex("01"), hex("02030405")} << false << 1;
        QTest::newRow("handler drops the buffer meanwhile") << QList{hex("010203")} << true << 0;
    }

    void eventsWaitForRunningHandler() {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, handlerDropsBuffer);
        QFETCH(int, eventsAfterwards);

        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QVERIFY(rig.port.setRThreshold(3));
        {
            // A click handler showing a modal box: the event loop runs nested inside it.
            HandlerGate::Scope handler(rig.gate);
            qsizetype total = 0;
            for (const QByteArray& piece : pieces) {
                QVERIFY(rig.peer.write(piece));
                total += piece.size();
                QTRY_COMPARE_WITH_TIMEOUT(rig.port.inBufferCount(), int(total), 3000);
            }
            settle();
            QVERIFY(rig.events.empty());
            if (handlerDropsBuffer)
                QVERIFY(rig.port.setInBufferCount(0));
        }
        if (eventsAfterwards > 0)
            QTRY_COMPARE_WITH_TIMEOUT(int(rig.events.size()), eventsAfterwards, 3000);
        settle();
        settle();
        QCOMPARE(int(rig.events.size()), eventsAfterwards);
        for (int event : rig.events)
            QCOMPARE(event, comEvReceive);
    }

    // The delivery is already posted when a handler begins: it runs inside that handler's
    // nested event loop and has to wait again instead of raising OnComm there.
    void queuedDeliveryWaitsForHandlerThatStartedAfterIt() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QVERIFY(rig.port.setRThreshold(3));
        {
            HandlerGate::Scope earlier(rig.gate);
            QVERIFY(rig.peer.write(QByteArray::fromHex("010203")));
            QTRY_COMPARE_WITH_TIMEOUT(rig.port.inBufferCount(), 3, 3000);
        } // the delivery is posted here, and has not run yet
        QVERIFY(rig.events.empty());
        {
            // The next handler shows a modal box before control returns to the event loop.
            HandlerGate::Scope next(rig.gate);
            settle();
            settle();
            QVERIFY(rig.events.empty());
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.events.size()), 1, 3000);
        settle();
        QCOMPARE(rig.events, std::vector<int>{comEvReceive});
    }

    void settingsText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("readBack");

        QTest::newRow("19200,N,8,1") << "19200,N,8,1" << true << "19200,N,8,1";
        QTest::newRow("4800,n,8,1") << "4800,n,8,1" << true << "4800,N,8,1";
        QTest::newRow("9600,e,7,2") << "9600,e,7,2" << true << "9600,E,7,2";
        QTest::newRow("1200,O,5,1.5") << "1200,O,5,1.5" << true << "1200,O,5,1.5";
        QTest::newRow("14400,m,6,1") << "14400,m,6,1" << true << "14400,M,6,1";
        QTest::newRow("110,S,8,2") << "110,S,8,2" << true << "110,S,8,2";
        QTest::newRow("12345,N,8,1 (not a standard rate)")
            << "12345,N,8,1" << true << "12345,N,8,1";
        QTest::newRow("019200,N,8,1") << "019200,N,8,1" << true << "19200,N,8,1";

        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("19200") << "19200" << false << "";
        QTest::newRow("19200,N,8") << "19200,N,8" << false << "";
        QTest::newRow("19200,N,8,1,") << "19200,N,8,1," << false << "";
        QTest::newRow("19200,,8,1") << "19200,,8,1" << false << "";
        QTest::newRow("0,N,8,1") << "0,N,8,1" << false << "";
        QTest::newRow("-9600,N,8,1") << "-9600,N,8,1" << false << "";
        QTest::newRow("+9600,N,8,1") << "+9600,N,8,1" << false << "";
        QTest::newRow("96k,N,8,1") << "96k,N,8,1" << false << "";
        QTest::newRow("99999999999,N,8,1") << "99999999999,N,8,1" << false << "";
        QTest::newRow("19200,X,8,1") << "19200,X,8,1" << false << "";
        QTest::newRow("19200,NO,8,1") << "19200,NO,8,1" << false << "";
        QTest::newRow("19200,N,4,1") << "19200,N,4,1" << false << "";
        QTest::newRow("19200,N,9,1") << "19200,N,9,1" << false << "";
        QTest::newRow("19200,N,8,0") << "19200,N,8,0" << false << "";
        QTest::newRow("19200,N,8,3") << "19200,N,8,3" << false << "";
        QTest::newRow("19200,N,8,1.0") << "19200,N,8,1.0" << false << "";
        QTest::newRow("19200, N,8,1") << "19200, N,8,1" << false << "";
        QTest::newRow("19200;N;8;1") << "19200;N;8;1" << false << "";
    }

    void settingsText() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, readBack);

        QTemporaryDir dir;
        HandlerGate gate;
        QtSerialPort port(dir.path(), gate);
        QCOMPARE(QString::fromStdString(port.settings()), QStringLiteral("9600,N,8,1"));
        QCOMPARE(port.setSettings(text.toStdString()), accepted);
        QCOMPARE(QString::fromStdString(port.settings()),
                 accepted ? readBack : QStringLiteral("9600,N,8,1"));
    }

    void settingsReachTheLineAtOpening_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");

        // A Linux pty keeps 8 data bits and no parity whatever it is told, so the line
        // can only show rates and stop bits here; the text table covers the rest.
        QTest::newRow("19200,N,8,1") << "19200,N,8,1"
                                     << "19200,N,8,1";
        QTest::newRow("4800,n,8,2") << "4800,n,8,2"
                                    << "4800,N,8,2";
        QTest::newRow("1200,N,8,1") << "1200,N,8,1"
                                    << "1200,N,8,1";
        QTest::newRow("12345,N,8,1 (not a standard rate)") << "12345,N,8,1"
                                                           << "12345,N,8,1";
    }

    void settingsReachTheLineAtOpening() {
        QFETCH(QString, text);
        QFETCH(QString, line);

        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        const QString untouched = rig.peer.lineSettings();
        QVERIFY(untouched != line);
        QVERIFY(rig.port.setSettings(text.toStdString()));
        QCOMPARE(rig.peer.lineSettings(), untouched);
        QVERIFY(rig.open());
        QCOMPARE(rig.peer.lineSettings(), line);
    }

    void settingsWhileOpenTakeEffectAtOnce() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QCOMPARE(rig.peer.lineSettings(), QStringLiteral("9600,N,8,1"));
        QVERIFY(rig.port.setSettings("19200,N,8,2"));
        QCOMPARE(rig.peer.lineSettings(), QStringLiteral("19200,N,8,2"));
        QVERIFY(!rig.port.setSettings("19200,N,8"));
        QCOMPARE(rig.peer.lineSettings(), QStringLiteral("19200,N,8,2"));
        QCOMPARE(QString::fromStdString(rig.port.settings()), QStringLiteral("19200,N,8,2"));
    }

    void settingsTheDeviceRefuses() {
#ifndef Q_OS_LINUX
        QSKIP("relies on the Linux pty driver, which refuses parity");
#else
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        // The rate would be accepted, the parity is not: nothing of the text may stick.
        QVERIFY(!rig.port.setSettings("4800,E,8,1"));
        QCOMPARE(rig.peer.lineSettings(), QStringLiteral("9600,N,8,1"));
        QCOMPARE(QString::fromStdString(rig.port.settings()), QStringLiteral("9600,N,8,1"));
        QVERIFY(rig.port.portOpen());

        // Closed, the text is only stored; the device refuses it at the opening.
        QVERIFY(rig.port.setPortOpen(false));
        QVERIFY(rig.port.setSettings("4800,E,8,1"));
        QVERIFY(!rig.port.setPortOpen(true));
        QVERIFY(!rig.port.portOpen());
        QVERIFY(rig.port.setSettings("4800,N,8,1"));
        QVERIFY(rig.port.setPortOpen(true));
        QCOMPARE(rig.peer.lineSettings(), QStringLiteral("4800,N,8,1"));
#endif
    }

    void commPortRange_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("16") << 16 << true;
        QTest::newRow("255") << 255 << true;
        QTest::newRow("256") << 256 << false;
        QTest::newRow("32767") << 32767 << false;
    }

    void commPortRange() {
        QFETCH(int, port);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        HandlerGate gate;
        QtSerialPort serial(dir.path(), gate);
        QCOMPARE(serial.commPort(), std::int16_t(1));
        QVERIFY(serial.setCommPort(7));
        QCOMPARE(serial.setCommPort(std::int16_t(port)), accepted);
        QCOMPARE(int(serial.commPort()), accepted ? port : 7);
    }

    void commPortRefusedWhileOpen() {
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QVERIFY(!rig.port.setCommPort(5));
        QCOMPARE(rig.port.commPort(), std::int16_t(4));
        QVERIFY(rig.port.setPortOpen(false));
        QVERIFY(rig.port.setCommPort(5));
        QCOMPARE(rig.port.commPort(), std::int16_t(5));
    }

    void deviceLossRaisesOneEventAndGoesIdle() {
#ifndef Q_OS_UNIX
        QSKIP("needs POSIX pseudo-terminals");
#else
        Rig rig;
        SKIP_WITHOUT_PTY(rig);
        QVERIFY(rig.open());
        QVERIFY(rig.port.setRThreshold(3));
        QVERIFY(rig.peer.write(QByteArray::fromHex("0102")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.port.inBufferCount(), 2, 3000);

        rig.peer.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.events.empty(), 5000);
        QCOMPARE(rig.events, std::vector<int>{comEvCD});
        QVERIFY(!rig.port.portOpen());
        QCOMPARE(rig.port.inBufferCount(), 2);

        // A measurement window, not a synchronisation: the event loop runs throughout, so a
        // notifier left on the dead descriptor would burn the whole window.
        const double before = cpuMilliseconds();
        QTest::qWait(300);
        const double used = cpuMilliseconds() - before;
        QVERIFY2(used < 100, qPrintable(QStringLiteral("%1 ms of CPU in 300 ms").arg(used)));
        QCOMPARE(rig.events, std::vector<int>{comEvCD});

        QVERIFY(!rig.port.setOutput(bytesOf("\x01")));
        QVERIFY(!rig.port.input().has_value());
#endif
    }
};

QTEST_GUILESS_MAIN(TstSerialPort)
#include "tst_serial_port.moc"
