// zr4620d-sim as a real line behaves, over a pty: the gauge's own delay, an adapter's
// latency timer and echo, noise, requests of other lengths, broadcasts; and the options
// it refuses.
#include "core/protocol/crc16.h"
#include "tests/support/peer_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <bit>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

const QByteArray kRead = hex("010300000001840A");
const QByteArray kReply300 = hex("010302012CB809"); // rain count 300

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
    void send(const QByteArray& bytes) {
        m_port.write(bytes);
        m_port.waitForBytesWritten(1000);
    }
    QByteArray& got() { return m_got; }

private:
    QSerialPort m_port;
    QByteArray m_got;
};

int bitsDiffering(const QByteArray& a, const QByteArray& b) {
    int n = 0;
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i)
        n += std::popcount(unsigned(quint8(a[i] ^ b[i])));
    return n;
}

} // namespace

class TstSimLine : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_path;

    bool start(QStringList args, bool verbose = false) {
        args << (verbose ? "--verbose" : "--quiet") << "--count"
             << "300";
        m_path = startPtyPeer(m_sim, ZR_SIM_PATH, args);
        return !m_path.isEmpty();
    }
    // The simulator's "tx" lines so far: one per write to the line.
    QStringList txLines(int atLeast) {
        QStringList lines;
        QByteArray log;
        (void)QTest::qWaitFor(
            [&] {
                log += m_sim.readAllStandardError();
                lines.clear();
                for (const QByteArray& line : log.split('\n'))
                    if (line.startsWith("zr4620d-sim: tx "))
                        lines << QString::fromLatin1(line.mid(16));
                return lines.size() >= atLeast;
            },
            3000);
        return lines;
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
    }

    // The reply is not there before the gauge's delay, and is the same reply.
    void replyDelayHoldsTheReply() {
        QVERIFY(start({"--reply-delay", "250"}));
        Master master;
        QVERIFY(master.open(m_path));
        QElapsedTimer clock;
        clock.start();
        master.send(kRead);
        QTRY_COMPARE_WITH_TIMEOUT(master.got().size(), kReply300.size(), 3000);
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(master.got().toHex(), kReply300.toHex());
    }

    // The request comes back first, then the reply.
    void echoComesBeforeTheReply() {
        QVERIFY(start({"--echo"}));
        Master master;
        QVERIFY(master.open(m_path));
        master.send(kRead);
        QTRY_COMPARE_WITH_TIMEOUT(master.got().size(), kRead.size() + kReply300.size(), 3000);
        QCOMPARE(master.got().toHex(), (kRead + kReply300).toHex());
    }

    // A reply sent in three pieces 5 ms apart leaves the adapter as one chunk, not before
    // the latency; with the echo, request and reply share that chunk.
    void latencyDeliversOneChunk_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("chunk");
        QTest::newRow("--split --latency 150")
            << QStringList{"--split", "--latency", "150"} << kReply300;
        QTest::newRow("--echo --latency 150")
            << QStringList{"--echo", "--latency", "150"} << kRead + kReply300;
    }
    void latencyDeliversOneChunk() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, chunk);
        QVERIFY(start(args, true));
        Master master;
        QVERIFY(master.open(m_path));
        QElapsedTimer clock;
        clock.start();
        master.send(kRead);
        QTRY_COMPARE_WITH_TIMEOUT(master.got().size(), chunk.size(), 3000);
        QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(master.got().toHex(), chunk.toHex());
        const QStringList tx = txLines(1);
        QCOMPARE(tx.size(), 1);
        QString written = tx.front();
        QCOMPARE(written.remove(' '), QString::fromLatin1(chunk.toHex().toUpper()));
    }

    // --noise 100: every reply differs from the true one by exactly one bit (a single bit
    // error, which the CRC always catches); --noise 50 spoils some and leaves others, the
    // same ones for the same seed.
    void noiseFlipsOneBit_data() {
        QTest::addColumn<QString>("percent");
        QTest::addColumn<int>("fewest");
        QTest::addColumn<int>("most");
        QTest::newRow("100 %") << "100" << 30 << 30;
        QTest::newRow("50 %") << "50" << 1 << 29;
        QTest::newRow("0 %") << "0" << 0 << 0;
    }
    void noiseFlipsOneBit() {
        QFETCH(QString, percent);
        QFETCH(int, fewest);
        QFETCH(int, most);
        QVERIFY(start({"--noise", percent, "--seed", "7"}));
        Master master;
        QVERIFY(master.open(m_path));
        int spoilt = 0;
        for (int k = 0; k < 30; ++k) {
            master.got().clear();
            master.send(kRead);
            QVERIFY(QTest::qWaitFor([&] { return master.got().size() >= kReply300.size(); }, 3000));
            QCOMPARE(master.got().size(), kReply300.size());
            const int bits = bitsDiffering(master.got(), kReply300);
            QVERIFY2(bits <= 1, qPrintable(master.got().toHex()));
            if (bits == 1) {
                ++spoilt;
                QVERIFY(!crcValid(Bytes(master.got().begin(), master.got().end())));
            }
        }
        QVERIFY2(spoilt >= fewest && spoilt <= most, qPrintable(QString::number(spoilt)));
    }

    // Requests that are not 8 bytes long are framed by silence and get exception 1.
    void otherLengthsGetException1_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("11 report slave id") << hex("0111C02C") << hex("0191018C50");
        QTest::newRow("07 read exception status") << hex("010741E2") << hex("0187018230");
        QTest::newRow("10 write multiple") << hex("01100000000102000A2657") << hex("0190018DC0");
        QTest::newRow("2B device identification") << hex("012B0E01007077") << hex("01AB019EF0");
    }
    void otherLengthsGetException1() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QVERIFY(start({}));
        Master master;
        QVERIFY(master.open(m_path));
        master.send(request);
        QTRY_COMPARE_WITH_TIMEOUT(master.got().size(), reply.size(), 3000);
        QCOMPARE(master.got().toHex(), reply.toHex());
    }

    // The broadcast clear goes unanswered, yet the count read next is 0.
    void broadcastWriteIsCarriedOutSilently() {
        QVERIFY(start({}));
        Master master;
        QVERIFY(master.open(m_path));
        // Back to back: a reply the broadcast drew would come before the read's.
        master.send(hex("00060A060001AA02") + kRead);
        QTRY_COMPARE_WITH_TIMEOUT(master.got().size(), 7, 3000);
        QCOMPARE(master.got().toHex(), hex("0103020000B844").toHex());
    }

    // Refused at once with status 2 and a message that names the option.
    void refusedOptions_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString baud = "bad or missing baud rate (300 to 10000000) after --baud";
        QTest::newRow("--baud 0") << QStringList{"--baud", "0"} << baud;
        QTest::newRow("--baud 1") << QStringList{"--baud", "1"} << baud;
        QTest::newRow("--baud 7") << QStringList{"--baud", "7"} << baud;
        QTest::newRow("--link ''") << QStringList{"--link", ""} << "missing path after --link";
        QTest::newRow("--device ''")
            << QStringList{"--device", ""} << "missing path after --device";
        QTest::newRow("--baud twice")
            << QStringList{"--baud", "9600", "--baud", "4800"} << "--baud is given more than once";
        QTest::newRow("--echo twice")
            << QStringList{"--echo", "--echo"} << "--echo is given more than once";
        QTest::newRow("--latency -1") << QStringList{"--latency", "-1"}
                                      << "bad or missing number of ms (0 to 60000) after --latency";
        QTest::newRow("--reply-delay x")
            << QStringList{"--reply-delay", "x"}
            << "bad or missing number of ms (0 to 60000) after --reply-delay";
        QTest::newRow("--noise 101") << QStringList{"--noise", "101"}
                                     << "bad or missing percentage (0 to 100) after --noise";
        const QString storm = "bad or missing storm (T:I pairs, T seconds rising from 0, I "
                              "mm/min 0 to 10000) after --storm";
        QTest::newRow("--storm 0:300") << QStringList{"--storm", "0:300"} << storm;
        QTest::newRow("--storm 0:1,5:20000") << QStringList{"--storm", "0:1,5:20000"} << storm;
        QTest::newRow("--storm with --pour") << QStringList{"--storm", "0:1,5:2", "--pour", "100"}
                                             << "give --storm or --pour, not both: --storm";
        QTest::newRow("--truth without --storm")
            << QStringList{"--truth", "/tmp/never-written.csv"} << "--truth needs --storm";
    }
    void refusedOptions() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QProcess sim;
        sim.start(ZR_SIM_PATH, args);
        QVERIFY(sim.waitForFinished(kStartTimeoutMs));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardOutput().isEmpty());
        const QString err = QString::fromLocal8Bit(sim.readAllStandardError());
        QCOMPARE(err, "zr4620d-sim: " + message + " (see --help)\n");
    }

    // Every new option is in the help.
    void helpNamesTheLineOptions() {
        QProcess sim;
        sim.start(ZR_SIM_PATH, {"--help"});
        QVERIFY(sim.waitForFinished(kStartTimeoutMs));
        const QByteArray help = sim.readAllStandardOutput();
        for (const char* option : {"--reply-delay MS", "--latency MS", "--echo", "--noise PCT",
                                   "--storm T:I", "--truth FILE"})
            QVERIFY2(help.contains(option), option);
        QVERIFY(help.contains("exception 1"));
    }
};

QTEST_GUILESS_MAIN(TstSimLine)
#include "tst_sim_line.moc"
