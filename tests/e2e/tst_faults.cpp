// The whole tool against the simulated gauge program with its fault switches: a gauge that
// vanishes and comes back, replies in pieces, with a broken CRC, lost, late, or with noise
// between frames. Waits are bounded and follow signals, the tool's timer or the gauge's log.
//
// Memory soak, by hand only (it is skipped unless asked for):
//     ZR_SOAK_MINUTES=10 QT_QPA_PLATFORM=offscreen build/tests/e2e/tst_faults soakKeepsMemoryFlat
// polls every 50 ms against a gauge with every fault switched on, replaces the gauge and
// chooses the port again every 30 s, and fails when the resident size after the first
// minute grows by more than 4 MiB; it prints the sizes it saw.
#include "tests/e2e/linked_peer.h"
#include "tests/support/exit_cleanup.h"
#include "tests/support/lock_files.h"

#include <QtTest>

namespace {

const QString kPortMessage = "打开串口出错，请确定串口是否已被占用";

QByteArray withBrokenCrc(QByteArray frame) {
    // As the gauge's fault switch breaks it: the CRC's high-order byte inverted.
    frame.back() = char(frame.back() ^ 0xFF);
    return frame;
}

quint16 registerAt(const QByteArray& block, int index) {
    return quint16(quint8(block[index]) << 8 | quint8(block[index + 1]));
}

} // namespace

class TstFaults : public QObject {
    Q_OBJECT
public:
    // Before Qt Test starts its watchdog: the soak runs longer than the five minutes Qt
    // Test allows a function, after which it aborts the whole program.
    static void initMain() {
        const int minutes = qEnvironmentVariableIntValue("ZR_SOAK_MINUTES");
        if (minutes > 0 && !qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT"))
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number((minutes + 3) * 60 * 1000));
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("the simulated gauge serves POSIX pseudo-terminals only");
#endif
    }

    void gaugeVanishesAndComesBack_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("unplugged, stale link left") << int(SIGKILL);
        QTest::newRow("switched off, link removed") << int(SIGTERM);
    }
    void gaugeVanishesAndComesBack() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer first;
        QVERIFY(first.start(ZR_SIM_PATH, dir.path(), {"--quiet", "--count", "123"}));
        ToolInDir tool(dir.path());
        QVERIFY(tool.port->portOpen());
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        QTRY_COMPARE_WITH_TIMEOUT(tool.text("txtValue(0)"), QString("123"), 3000);

        QStringList stderrLines;
        tool.port->setOpenFailureReport([&](const QString& line) { stderrLines << line; });
        const QString device = tool.port->deviceName();
        const double cpuBefore = cpuMilliseconds();
        QElapsedTimer wall;
        wall.start();
        first.stop(signal);
        QVERIFY(!first.running());
        QTRY_VERIFY_WITH_TIMEOUT(!tool.port->portOpen(), 3000);
        // Ticks go on against the dead port: one message, then quiet ticks.
        QVERIFY(waitTicks(*tool.window, 6));
        const double cpu = cpuMilliseconds() - cpuBefore;
        const double share = cpu / double(qMax<qint64>(1, wall.elapsed()));
        qInfo("CPU while the gauge was gone: %.0f ms in %lld ms", cpu, wall.elapsed());
        // A handler that spins on a dead descriptor takes a whole core.
        QVERIFY2(share < 0.5, qPrintable(QString("CPU share %1").arg(share)));
        QCOMPARE(tool.answerer.texts(), QStringList{kPortMessage});
        // The window keeps its message; standard error says once what happened.
        QCOMPARE(stderrLines.size(), 1);
        QVERIFY2(stderrLines[0].startsWith(QStringLiteral("zr4620d: COM4 (%1) was lost: the "
                                                          "device hung up")
                                               .arg(device)),
                 qPrintable(stderrLines[0]));
        QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
        QVERIFY(!tool.handlers->state().portReady);
        const int counted = tool.text("lblCounter").toInt();

        LinkedPeer second;
        QVERIFY(second.start(ZR_SIM_PATH, dir.path(), {"--quiet", "--count", "456"}));
        tool.choosePort(3);
        QVERIFY(tool.port->portOpen());
        QTRY_COMPARE_WITH_TIMEOUT(tool.text("txtValue(0)"), QString("456"), 3000);
        QVERIFY(tool.text("lblCounter").toInt() > counted);
        tool.click("cmdStopOnce");
        // The last poll's answer is still due; once it is in, the green lamp stays.
        QTRY_COMPARE_WITH_TIMEOUT(tool.window->frontLamp(), Lamp::imgConnected, 3000);
        QCOMPARE(tool.answerer.count(), 1);
    }

    // Replies that reach the tool whole in the end, however they travel, are shown and read
    // as the block they make; the counter shows they were one receive event.
    void replyFaults_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("atLeastMs");
        // Registers 0, 1, 2 of the gauge: the count, intensity 0, supply 120 (0x78).
        const QByteArray one = framed(QByteArray::fromHex("010302012C"));
        const QByteArray three = framed(QByteArray::fromHex("010306012C00000078"));
        QTest::newRow("split 010302012C") << QStringList{"--split"} << "1" << one << "1" << 0;
        // Registers 1 and 2 are not 65535, so each counts once more.
        QTest::newRow("split 010306012C00000078")
            << QStringList{"--split"} << "3" << three << "3" << 0;
        QTest::newRow("bad CRC 010302012C")
            << QStringList{"--bad-crc", "1"} << "1" << withBrokenCrc(one) << "1" << 0;
        QTest::newRow("bad CRC 010306012C00000078")
            << QStringList{"--bad-crc", "1"} << "3" << withBrokenCrc(three) << "3" << 0;
        QTest::newRow("delay 200 010302012C")
            << QStringList{"--delay", "200"} << "1" << one << "1" << 200;
        QTest::newRow("split, bad CRC and delay 100 010306012C00000078")
            << QStringList{"--split", "--bad-crc", "1", "--delay", "100"} << "3"
            << withBrokenCrc(three) << "3" << 100;
    }
    void replyFaults() {
        QFETCH(QStringList, faults);
        QFETCH(QString, registers);
        QFETCH(QByteArray, block);
        QFETCH(QString, events);
        QFETCH(int, atLeastMs);
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(),
                            faults + QStringList{"--quiet", "--count", "300"}));
        ToolInDir tool(dir.path());
        QVERIFY(tool.port->portOpen());
        tool.type("txtDataLength", registers);

        QElapsedTimer sinceClick;
        qint64 shownAfterMs = -1;
        auto* state = qobject_cast<QPlainTextEdit*>(tool.control("txtState"));
        connect(state, &QPlainTextEdit::textChanged, state, [&] {
            if (shownAfterMs < 0 && !state->toPlainText().isEmpty())
                shownAfterMs = sinceClick.elapsed();
        });
        sinceClick.start();
        tool.click("comDoOnce");
        QTRY_COMPARE_WITH_TIMEOUT(tool.text("txtState"), QString(' ' + hexOf(block)), 3000);
        QCOMPARE(tool.text("txtValue(0)"), QString("300"));
        QCOMPARE(tool.text("lblErrCounter"), events);
        QCOMPARE(tool.window->frontLamp(), Lamp::imgConnected);
        QVERIFY2(shownAfterMs >= atLeastMs, qPrintable(QString("after %1 ms").arg(shownAfterMs)));
    }

    void droppedReplyLeavesTheYellowLampAndAResponsiveWindow() {
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(), {"--drop", "1", "--verbose"}));
        ToolInDir tool(dir.path());
        QVERIFY(tool.port->portOpen());
        ResponsivenessProbe probe;
        tool.click("comDoOnce");
        QCOMPARE(tool.window->frontLamp(), Lamp::ImgYellow);
        // The gauge's own log says that the request arrived and its answer was lost.
        QTRY_VERIFY_WITH_TIMEOUT(gauge.errors().contains("rx 01 03 00 00 00 01 84 0A"), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(gauge.errors().contains("dropped"), 3000);
        QVERIFY(!QTest::qWaitFor([&] { return !tool.text("txtState").isEmpty(); }, 300));
        QCOMPARE(tool.window->frontLamp(), Lamp::ImgYellow);
        QCOMPARE(tool.text("txtValue(0)"), QString("0"));
        QCOMPARE(tool.text("lblErrCounter"), QString("0"));
        QVERIFY2(probe.longestGapMs() < 150, qPrintable(QString::number(probe.longestGapMs())));
        QVERIFY(probe.ticks() >= 10);
    }

    // Noise joins the next frame in one block; each block is read by position, whatever it
    // starts with.
    void garbageInUploadModeIsShownByPosition() {
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(),
                            {"--verbose", "--upload", "40", "--garbage", "--count", "300"}));
        ToolInDir tool(dir.path());
        QVERIFY(tool.port->portOpen());
        ShownBlocks shown(tool);
        ResponsivenessProbe probe;
        tool.click("Command1");
        QTRY_VERIFY_WITH_TIMEOUT(shown.blocks.size() >= 10, 5000);
        bool noiseSeen = false;
        for (int k = 0; k < shown.blocks.size(); ++k) {
            const QByteArray& block = shown.blocks[k];
            QVERIFY2(block.size() >= 11, qPrintable(hexOf(block)));
            QCOMPARE(shown.values[k], QString::number(registerAt(block, 3)));
            noiseSeen = noiseSeen || block.size() > 11;
        }
        QVERIFY(noiseSeen);
        QCOMPARE(tool.window->frontLamp(), Lamp::imgConnected);
        QVERIFY2(probe.longestGapMs() < 150, qPrintable(QString::number(probe.longestGapMs())));
        // Listening only: the gauge never got a request.
        QVERIFY(!gauge.errors().contains(" rx "));
        QVERIFY(gauge.errors().contains(" tx "));
    }

    void soakKeepsMemoryFlat() {
        const int minutes = qEnvironmentVariableIntValue("ZR_SOAK_MINUTES");
        if (minutes <= 0)
            QSKIP("memory soak: set ZR_SOAK_MINUTES to run it by hand");
        if (residentKb() < 0)
            QSKIP("no /proc/self/status here");
        QTemporaryDir dir;
        QVERIFY(writeCommSet(dir.path()));
        // Killed or aborted, the run leaves neither its directory nor its lock behind; the
        // gauge ends with this process (LinkedPeer).
        ExitCleanup cleanup(dir.path());
        const QStringList faults{"--quiet", "--split",   "--bad-crc", "0.2", "--drop",
                                 "0.1",     "--garbage", "--rain",    "600"};
        auto gauge = std::make_unique<LinkedPeer>();
        QVERIFY(gauge->start(ZR_SIM_PATH, dir.path(), faults));
        ToolInDir tool(dir.path());
        cleanup.setLockFile(lockFileOf(tool.port->deviceName()));
        tool.type("txtDataLength", "3");
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");

        QElapsedTimer clock;
        clock.start();
        long baseline = -1;
        qint64 nextSwap = 30000;
        while (clock.elapsed() < minutes * 60000LL) {
            QVERIFY(waitTicks(*tool.window, 20));
            if (baseline < 0 && clock.elapsed() >= 60000) {
                baseline = residentKb();
                qInfo("resident after the first minute: %ld KiB", baseline);
            }
            if (clock.elapsed() >= nextSwap) {
                nextSwap += 30000;
                gauge = std::make_unique<LinkedPeer>();
                QVERIFY(gauge->start(ZR_SIM_PATH, dir.path(), faults));
                tool.choosePort(3);
                cleanup.setLockFile(lockFileOf(tool.port->deviceName()));
                tool.answerer.clear();
            }
        }
        tool.click("cmdStopOnce");
        const long last = residentKb();
        qInfo("resident at the end: %ld KiB, after %d poll counts", last,
              tool.text("lblCounter").toInt());
        QVERIFY(baseline > 0);
        QVERIFY2(last - baseline < 4096,
                 qPrintable(QString("grew by %1 KiB").arg(last - baseline)));
    }
};

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
