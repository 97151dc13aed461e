// mbpoll, a master built on libmodbus, against the simulated gauge: an outside check of our
// framing, CRC and replies.
#include "tests/support/peer_process.h"

#include <QTemporaryDir>
#include <QtTest>

class TstSimMbpoll : public QObject {
    Q_OBJECT

    QProcess m_sim;
    QString m_path;

    bool start(QStringList args) {
        args << "--quiet";
        m_path = startPtyPeer(m_sim, ZR_SIM_PATH, args);
        return !m_path.isEmpty();
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("the simulator serves POSIX pseudo-terminals only");
#endif
        if (mbpollProgram().isEmpty())
            QSKIP("mbpoll is not installed");
    }
    void cleanup() {
#ifdef Q_OS_UNIX
        stopWithSignal(m_sim, SIGTERM);
#endif
    }

    // mbpoll counts references from 1: reference 1 is register 0.
    void readsTheRegisterMap_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("plain") << QStringList{};
        QTest::newRow("--split") << QStringList{"--split"};
        QTest::newRow("--delay 300") << QStringList{"--delay", "300"};
    }
    void readsTheRegisterMap() {
        QFETCH(QStringList, args);
        QVERIFY(start(args + QStringList{"--count", "300", "--rain", "1"}));
        const MbpollRun run = runMbpoll(m_path, {"-a", "1", "-t", "4", "-r", "1", "-c", "8"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // --rain 1 gives an intensity of 60 per hour; its first tip is a minute away.
        const QMap<int, int> expected{{1, 300},   {2, 60},  {3, 120}, {4, 65535},
                                      {5, 65535}, {6, 500}, {7, 0},   {8, 65535}};
        QCOMPARE(run.values, expected);
    }

    // mbpoll writes a single value with function 6, as the tool does; -0 takes the register
    // number as it is.
    void writesAndReadsBack_data() {
        QTest::addColumn<QString>("writeRegister");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("readRegister");
        QTest::addColumn<int>("readBack");
        QTest::newRow("coefficient 0x0A05=1234, read at 5") << "0x0A05"
                                                            << "1234"
                                                            << "5" << 1234;
        QTest::newRow("clear 0x0A06=1, count at 0") << "0x0A06"
                                                    << "1"
                                                    << "0" << 0;
        QTest::newRow("clear 0x0A06=1, clear at 6") << "0x0A06"
                                                    << "1"
                                                    << "6" << 0;
    }
    void writesAndReadsBack() {
        QFETCH(QString, writeRegister);
        QFETCH(QString, value);
        QFETCH(QString, readRegister);
        QFETCH(int, readBack);
        QVERIFY(start({"--count", "300"}));
        const MbpollRun write =
            runMbpoll(m_path, {"-a", "1", "-t", "4", "-0", "-r", writeRegister}, {value});
        QVERIFY2(write.exitCode == 0 && write.output.contains("Written 1 references"),
                 qPrintable(write.output));
        const MbpollRun read = runMbpoll(m_path, {"-a", "1", "-t", "4", "-0", "-r", readRegister});
        QVERIFY2(read.exitCode == 0, qPrintable(read.output));
        QCOMPARE(read.values.value(readRegister.toInt(), -1), readBack);
    }

    // What a standard master makes of the gauge's refusals: exceptions are decoded, another
    // address stays silent until mbpoll's time-out, and the gauge goes on answering.
    void refusalsAsAStandardMasterSeesThem_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("message");
        QTest::newRow("function 4")
            << QStringList{"-a", "1", "-t", "3", "-r", "1"} << QStringList{} << "Illegal function";
        QTest::newRow("function 6 to register 5")
            << QStringList{"-a", "1", "-t", "4", "-0", "-r", "5"} << QStringList{"7"}
            << "Illegal data address";
        QTest::newRow("address 36") << QStringList{"-a", "1", "-t", "4", "-0", "-r", "0x0B00"}
                                    << QStringList{"36"} << "Illegal data value";
        QTest::newRow("another address")
            << QStringList{"-a", "2", "-t", "4", "-r", "1", "-o", "0.3"} << QStringList{}
            << "timed out";
    }
    void refusalsAsAStandardMasterSeesThem() {
        QFETCH(QStringList, args);
        QFETCH(QStringList, values);
        QFETCH(QString, message);
        QVERIFY(start({"--count", "300"}));
        const MbpollRun refused = runMbpoll(m_path, args, values);
        QVERIFY2(refused.exitCode != 0 || refused.values.isEmpty(), qPrintable(refused.output));
        QVERIFY2(refused.output.contains(message, Qt::CaseInsensitive), qPrintable(refused.output));
        const MbpollRun again = runMbpoll(m_path, {"-a", "1", "-t", "4", "-r", "1"});
        QCOMPARE(again.values.value(1, -1), 300);
    }

    // The address reply is not the standard echo, so mbpoll reports an error; the change
    // itself must still have happened.
    void addressChangeTakesEffect() {
        QVERIFY(start({"--count", "300"}));
        runMbpoll(m_path, {"-a", "1", "-t", "4", "-0", "-r", "0x0B00", "-o", "0.3"}, {"9"});
        const MbpollRun moved = runMbpoll(m_path, {"-a", "9", "-t", "4", "-r", "1"});
        QVERIFY2(moved.exitCode == 0, qPrintable(moved.output));
        QCOMPARE(moved.values.value(1, -1), 300);
        const MbpollRun old = runMbpoll(m_path, {"-a", "1", "-t", "4", "-r", "1", "-o", "0.3"});
        QVERIFY(old.values.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstSimMbpoll)
#include "tst_sim_mbpoll.moc"
