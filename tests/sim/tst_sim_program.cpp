// The zr4620d-sim program itself: its pty and link, answers over the line, upload, faults, exit.
#include "core/protocol/crc16.h"
#include "tests/support/peer_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// A master on the simulator's line, reading through QSerialPort as the tool does.
class Master {
public:
    bool open(const QString& path) {
        m_port.setPortName(path);
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(19200);
        QObject::connect(&m_port, &QSerialPort::readyRead, [this] { m_got += m_port.readAll(); });
        return true;
    }
    void close() {
        m_port.close();
        m_got.clear();
    }
    void send(const QByteArray& bytes) {
        m_port.write(bytes);
        m_port.waitForBytesWritten(1000);
    }
    QByteArray& got() { return m_got; }

private:
    QSerialPort m_port;
    QByteArray m_got;
};

bool isUploadFrame(const QByteArray& frame) {
    const Bytes b(frame.begin(), frame.end());
    return b.size() == 11 && b[0] == 0x01 && b[1] == 0x03 && b[2] == 0x06 && crcValid(b);
}

} // namespace

class TstSimProgram : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_path;

    QString link() const { return m_dir.filePath("COM4"); }
    bool start(QStringList args) {
        args << "--quiet"
             << "--link" << link();
        m_path = startPtyPeer(m_sim, ZR_SIM_PATH, args);
        return !m_path.isEmpty();
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("the simulator serves POSIX pseudo-terminals only");
#endif
        QVERIFY(m_dir.isValid());
    }
    void cleanup() {
#ifdef Q_OS_UNIX
        stopWithSignal(m_sim, SIGTERM);
#endif
        QFile::remove(link());
    }

    void firstLineIsSlavePathAndLinkPointsThere() {
        QVERIFY(start({}));
        QVERIFY2(m_path.startsWith("/dev/"), qPrintable(m_path));
        const QFileInfo info(link());
        QVERIFY(info.isSymLink());
        QCOMPARE(info.symLinkTarget(), m_path);
    }

    void answersOverThePty_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("notBeforeMs");
        const QStringList count300{"--count", "300"};
        QTest::newRow("010300000001840A")
            << count300 << hex("010300000001840A") << hex("010302012CB809") << 0;
        QTest::newRow("FA250200000199FE --address 7")
            << QStringList{"--address", "7"} << hex("FA250200000199FE") << hex("FA2502070054E8")
            << 0;
        // The framer must slide over noise and a frame with a broken CRC to the real request.
        QTest::newRow("FF00 010300000001840B 010300000001840A")
            << count300 << hex("FF00010300000001840B010300000001840A") << hex("010302012CB809")
            << 0;
        QTest::newRow("01060A0503E89AAD echo")
            << QStringList{} << hex("01060A0503E89AAD") << hex("01060A0503E89AAD") << 0;
        QTest::newRow("010300000001840A --split")
            << (count300 + QStringList{"--split"}) << hex("010300000001840A")
            << hex("010302012CB809") << 0;
        QTest::newRow("010300000001840A --delay 300")
            << (count300 + QStringList{"--delay", "300"}) << hex("010300000001840A")
            << hex("010302012CB809") << 300;
        QTest::newRow("010300000001840A --bad-crc 1")
            << (count300 + QStringList{"--bad-crc", "1"}) << hex("010300000001840A")
            << hex("010302012CB8F6") << 0;
    }
    void answersOverThePty() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, notBeforeMs);
        QVERIFY(start(args));
        Master master;
        QVERIFY(master.open(link()));
        QElapsedTimer clock;
        clock.start();
        master.send(request);
        QTRY_COMPARE_WITH_TIMEOUT(master.got().size(), reply.size(), 3000);
        QCOMPARE(master.got().toHex(), reply.toHex());
        QVERIFY2(clock.elapsed() >= notBeforeMs, qPrintable(QString::number(clock.elapsed())));
    }

    // The pieces show in the verbose log; the master must still get the whole reply.
    void splitReplyGoesOutInPieces() {
        m_path = startPtyPeer(m_sim, ZR_SIM_PATH,
                              {"--verbose", "--split", "--count", "300", "--link", link()});
        QVERIFY(!m_path.isEmpty());
        Master master;
        QVERIFY(master.open(link()));
        master.send(hex("010300000001840A"));
        QTRY_COMPARE_WITH_TIMEOUT(master.got().toHex(), hex("010302012CB809").toHex(), 3000);
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += m_sim.readAllStandardError()).count("tx ") >= 2, 3000);
    }

#ifdef Q_OS_UNIX
    // A master that opens the device without touching its settings (a script, a terminal
    // program) still gets binary replies: the simulator puts the line in raw mode itself.
    // The request ends in 0x0A, which a cooked line would turn into 0x0D 0x0A.
    void answersAMasterThatLeavesLineSettingsAlone() {
        QVERIFY(start({"--count", "300"}));
        const int fd =
            ::open(QFile::encodeName(link()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        const QByteArray request = hex("010300000001840A");
        QCOMPARE(::write(fd, request.constData(), size_t(request.size())), ssize_t(request.size()));
        QByteArray got;
        auto readMore = [&] {
            char buf[64];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            return got.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(readMore() >= 7, 3000);
        ::close(fd);
        QCOMPARE(got.toHex(), hex("010302012CB809").toHex());
    }
#endif

    void garbageFollowsTheReply() {
        QVERIFY(start({"--garbage", "--seed", "3", "--count", "300"}));
        Master master;
        QVERIFY(master.open(link()));
        master.send(hex("010300000001840A"));
        QTRY_VERIFY_WITH_TIMEOUT(master.got().size() > 7, 3000);
        QCOMPARE(master.got().left(7).toHex(), hex("010302012CB809").toHex());
        QVERIFY(master.got().size() <= 7 + 4);
    }

    void addressChangeMovesTheGauge() {
        QVERIFY(start({"--count", "300"}));
        Master master;
        QVERIFY(master.open(link()));
        master.send(hex("01060B0000054BED"));
        QTRY_COMPARE_WITH_TIMEOUT(master.got().toHex(), hex("01060B0526EA").toHex(), 3000);
        master.got().clear();
        // Old address first: if the gauge still answered there, that reply would come first.
        master.send(hex("010300000001840A050300000001858E"));
        QTRY_COMPARE_WITH_TIMEOUT(master.got().toHex(), hex("050302012C49C9").toHex(), 3000);
    }

    // 31.4 mL are 5 tips of 6.283 mL; at 300 mm/min one every 40 ms. They wait for the first
    // read, however long that takes, and stop after the fifth, across the wrap.
    void pourStartsAtTheFirstReadAndEnds() {
        QVERIFY(start({"--pour", "31.4", "--rate", "300", "--count", "65533"}));
        Master master;
        QVERIFY(master.open(link()));
        // The count, or -1 when no whole reply came.
        auto countNow = [&]() -> int {
            master.got().clear();
            master.send(hex("010300000001840A"));
            if (!QTest::qWaitFor([&] { return master.got().size() >= 7; }, 3000))
                return -1;
            return quint8(master.got()[3]) << 8 | quint8(master.got()[4]);
        };
        // Long enough for the whole pour, had it started with the simulator.
        QTest::qWait(300);
        QCOMPARE(countNow(), 65533);
        QTRY_COMPARE_WITH_TIMEOUT(countNow(), 3, 3000);
        // Another pour's length later, still 3: five tips and no more.
        QTest::qWait(300);
        QCOMPARE(countNow(), 3);
    }

    // The tool closes and reopens its port; the gauge must not mind.
    void keepsServingAfterMasterReopens() {
        QVERIFY(start({"--count", "300"}));
        for (int round = 0; round < 3; ++round) {
            Master master;
            QVERIFY(master.open(link()));
            master.send(hex("010300000001840A"));
            QTRY_COMPARE_WITH_TIMEOUT(master.got().toHex(), hex("010302012CB809").toHex(), 3000);
            master.close();
        }
        QCOMPARE(m_sim.state(), QProcess::Running);
    }

#ifdef Q_OS_UNIX
    // zr4620d-cli opens the line, sends at once and waits its time-out, 52 ms at the
    // shortest; a simulator left alone for a while must notice the new master within that.
    void answersAMasterThatOpensAfterAPause() {
        QVERIFY(start({"--count", "300"}));
        const QByteArray request = hex("010300000001840A");
        for (int round = 0; round < 3; ++round) {
            QTest::qWait(700);
            const int fd =
                ::open(QFile::encodeName(link()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(::write(fd, request.constData(), size_t(request.size())),
                     ssize_t(request.size()));
            QByteArray got;
            while (got.size() < 7 && clock.elapsed() < 1000) {
                pollfd in{fd, POLLIN, 0};
                char buf[64];
                if (::poll(&in, 1, 5) > 0)
                    if (const ssize_t n = ::read(fd, buf, sizeof buf); n > 0)
                        got.append(buf, n);
            }
            const qint64 ms = clock.elapsed();
            ::close(fd);
            QCOMPARE(got.toHex(), hex("010302012CB809").toHex());
            QVERIFY2(
                ms < 52,
                qPrintable(QString("round %1: the reply came after %2 ms").arg(round).arg(ms)));
        }
    }
#endif

    void uploadSendsElevenByteFrames() {
        // 600 tips a minute: one every 100 ms, and an intensity of 36000 (0x8CA0) per hour.
        QVERIFY(start({"--upload", "50", "--rain", "600"}));
        Master master;
        QVERIFY(master.open(link()));
        auto frameAt = [&](int k) { return master.got().mid(11 * k, 11); };
        auto countIn = [](const QByteArray& f) { return quint8(f[3]) << 8 | quint8(f[4]); };
        // Frames come whole and back to back; wait for one that shows the rain has grown.
        // Nominally a quarter of a second; a loaded machine took 5.15 s, so the bound is
        // what a stuck simulator would exceed, not what a quick one needs.
        QTRY_VERIFY_WITH_TIMEOUT(master.got().size() >= 33 &&
                                     countIn(frameAt(master.got().size() / 11 - 1)) >= 2,
                                 30000);
        const int frames = int(master.got().size() / 11);
        int previous = 0;
        for (int k = 0; k < frames; ++k) {
            const QByteArray f = frameAt(k);
            QVERIFY2(isUploadFrame(f), f.toHex().constData());
            QCOMPARE(f.mid(5, 2).toHex(), QByteArray("8ca0"));
            QCOMPARE(f.mid(7, 2).toHex(), QByteArray("0078"));
            QVERIFY(countIn(f) >= previous);
            previous = countIn(f);
        }
    }

#ifdef Q_OS_UNIX
    // As the other programs: the version on stdout and status 0, before anything is opened.
    void versionIsShown() {
        QProcess p;
        p.start(ZR_SIM_PATH, {"--version"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(QRegularExpression("^zr4620d-sim \\d+\\.\\d+\\S*\n$").match(out).hasMatch(),
                 qPrintable(out));
        QVERIFY(p.readAllStandardError().isEmpty());
    }

    void stopSignalRemovesLink_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void stopSignalRemovesLink() {
        QFETCH(int, sig);
        QVERIFY(start({}));
        Master master; // a master on the line must not keep the gauge from ending
        QVERIFY(master.open(link()));
        QVERIFY(QFileInfo(link()).isSymLink());
        QVERIFY(stopWithSignal(m_sim, sig));
        QCOMPARE(m_sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link()).isSymLink());
        QVERIFY(!QFileInfo::exists(link()));
    }

    void replacesStaleLinkButNoFile() {
        QVERIFY(QFile::link("/nonexistent/ttyGone", link()));
        QVERIFY(start({}));
        QCOMPARE(QFileInfo(link()).symLinkTarget(), m_path);
        QVERIFY(stopWithSignal(m_sim, SIGTERM));

        QFile file(link());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        file.close();
        m_sim.start(ZR_SIM_PATH, {"--quiet", "--link", link()});
        QVERIFY(m_sim.waitForFinished(kStartTimeoutMs));
        QVERIFY(m_sim.exitCode() != 0);
        QVERIFY(m_sim.readAllStandardOutput().isEmpty());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }

    // --link ~/.config/zr4620d/COM4 on a fresh install: the directory is not there yet.
    void makesTheLinksDirectory() {
        const QString nested = m_dir.filePath("fresh/zr4620d/COM4");
        const auto removeNested =
            qScopeGuard([&] { QDir(m_dir.filePath("fresh")).removeRecursively(); });
        m_path = startPtyPeer(m_sim, ZR_SIM_PATH, {"--quiet", "--link", nested});
        QVERIFY(!m_path.isEmpty());
        QCOMPARE(QFileInfo(nested).symLinkTarget(), m_path);
        Master master;
        QVERIFY(master.open(nested));
        master.send(hex("FA250200000199FE"));
        QTRY_COMPARE_WITH_TIMEOUT(master.got(), hex("FA250201005748"), 5000);
        master.close();
        QVERIFY(stopWithSignal(m_sim, SIGTERM));
        QVERIFY(!QFileInfo::exists(nested));
        QVERIFY(QFileInfo(m_dir.filePath("fresh/zr4620d")).isDir()); // the directory stays
    }

    // A directory that cannot be made (a file is in the way) is said, and nothing starts.
    void refusesALinkBelowAFile() {
        QFile blocker(m_dir.filePath("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto removeBlocker = qScopeGuard([&] { blocker.remove(); });
        m_sim.start(ZR_SIM_PATH, {"--quiet", "--link", m_dir.filePath("blocker/zr4620d/COM4")});
        QVERIFY(m_sim.waitForFinished(kStartTimeoutMs));
        QVERIFY(m_sim.exitCode() != 0);
        QVERIFY(m_sim.readAllStandardOutput().isEmpty());
        const QByteArray said = m_sim.readAllStandardError();
        QVERIFY2(said.contains("cannot make the directory") && said.contains("blocker"),
                 said.constData());
    }
#endif
};

QTEST_GUILESS_MAIN(TstSimProgram)
#include "tst_sim_program.moc"
