// zr4620d-cli monitor as a station runs it: against the simulator playing two gauges, to
// stdout, after a kill -9, through a line that goes and comes back, and to a Mosquitto broker
// that stops and starts again. Every wait is bounded by an event: a record seen, an exit.
#include "tests/cli/cli_run.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/peer_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;

QJsonObject record(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The monitor as a child whose stdout is read record by record.
class Monitor {
public:
    void start(const QStringList& args, const QStringList& env = {}) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        m_p.setProcessEnvironment(e);
        if (stdoutFd >= 0) {
            const int fd = stdoutFd;
            m_p.setChildProcessModifier([fd] { ::dup2(fd, STDOUT_FILENO); });
        }
        m_p.start(ZR_CLI_PATH, args);
        QVERIFY(m_p.waitForStarted(5000));
    }
    // Reads until n records in all have come (or the wait ends).
    bool waitForRecords(int n, int timeoutMs = kWaitMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (int(lines.size()) < n && !deadline.hasExpired()) {
            while (m_p.canReadLine())
                lines << QString::fromUtf8(m_p.readLine()).trimmed();
            if (int(lines.size()) >= n)
                break;
            if (m_p.state() != QProcess::Running)
                return false;
            m_p.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(200, deadline.remainingTime()))));
        }
        return int(lines.size()) >= n;
    }
    // Reads stderr until it holds text (or the wait ends).
    bool waitForNote(const QString& text, int timeoutMs = kWaitMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!err.contains(text) && !deadline.hasExpired() && m_p.state() == QProcess::Running) {
            m_p.waitForReadyRead(100);
            err += QString::fromUtf8(m_p.readAllStandardError());
        }
        return err.contains(text);
    }
    int stop(int sig) {
        ::kill(pid_t(m_p.processId()), sig);
        if (!m_p.waitForFinished(10000)) {
            m_p.kill();
            m_p.waitForFinished();
            return -2;
        }
        while (m_p.canReadLine())
            lines << QString::fromUtf8(m_p.readLine()).trimmed();
        err += QString::fromUtf8(m_p.readAllStandardError());
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }
    ~Monitor() {
        m_p.kill();
        m_p.waitForFinished();
    }
    QStringList lines;
    QString err;
    // When set before start: the monitor's stdout, instead of a pipe this class reads.
    int stdoutFd = -1;
    qint64 pid() const { return m_p.processId(); }

private:
    QProcess m_p;
};

// The simulator, stopped when the test ends.
struct Sim {
    QProcess process;
    QString start(const QStringList& args) { return startPtyPeer(process, ZR_SIM_PATH, args); }
    ~Sim() { stopWithSignal(process, SIGTERM); }
};

} // namespace

class TstCliMonitor : public QObject {
    Q_OBJECT

private slots:
    void recordsAcrossTheWrap();
    void badRepliesAndSilenceAreRecorded();
    void killedAndStartedAgainKeepsSeq();
    void lostLineGivesPortLostAndComesBack();
    void brokerOutageLosesNoSeq();
    void fullDiskIsSaidAndCounted();
    void gaugesThatTurnSlowAreReadAgain_data();
    void gaugesThatTurnSlowAreReadAgain();
    void stalledStdoutKeepsReadingAndStops();
    void refusals_data();
    void refusals();
};

void TstCliMonitor::recordsAcrossTheWrap() {
    QTemporaryDir dir;
    Sim sim;
    // 600 tips a minute from 65525: the count wraps within the first seconds.
    const QString pty = sim.start({"--address", "1,5", "--count", "65525", "--rain", "600"});
    QVERIFY(!pty.isEmpty());
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1,5", "--every", "500ms", "--station", "t",
             "--spool", dir.filePath("spool")});
    QVERIFY(m.waitForRecords(10));
    QCOMPARE(m.stop(SIGTERM), 0);
    std::map<int, double> lastRain;
    std::map<int, int> tipsSum;
    qint64 seq = 0;
    bool wrapped = false;
    for (const QString& line : m.lines) {
        const QJsonObject r = record(line);
        QCOMPARE(r["seq"].toInteger(), ++seq);
        QCOMPARE(r["status"].toString(), "ok");
        QCOMPARE(r["station"].toString(), "t");
        const int a = r["address"].toInt();
        const double rain = r["rain_mm"].toDouble();
        if (lastRain.count(a))
            QVERIFY(rain >= lastRain[a]);
        lastRain[a] = rain;
        tipsSum[a] += r["tips"].toInt();
        // rain_mm is the sum of the tips, across the wrap.
        QCOMPARE(qRound(rain * 5), tipsSum[a]);
        wrapped = wrapped || r["count"].toInt() < 100;
    }
    QVERIFY(wrapped);
    QVERIFY(lastRain[1] > 0);
}

void TstCliMonitor::badRepliesAndSilenceAreRecorded() {
    QTemporaryDir dir;
    Sim sim;
    // Address 5 plays no gauge: it never answers. The others' frames come with a broken CRC
    // or not at all, now and then.
    const QString pty = sim.start(
        {"--address", "1", "--bad-crc", "0.3", "--drop", "0.3", "--seed", "7", "--rain", "60"});
    QVERIFY(!pty.isEmpty());
    Monitor m;
    m.start({"--port", pty, "--retries", "0", "--timeout", "100", "monitor", "--addresses", "1,5",
             "--every", "300ms", "--spool", dir.filePath("spool")});
    QVERIFY(m.waitForRecords(30));
    QCOMPARE(m.stop(SIGTERM), 0);
    std::map<QString, int> statuses;
    double lastRain = 0;
    for (const QString& line : m.lines) {
        const QJsonObject r = record(line);
        const QString status = r["status"].toString();
        if (r["address"].toInt() == 5)
            QCOMPARE(status, "timeout");
        ++statuses[status];
        if (status == "ok") {
            QVERIFY(!r["count"].isNull());
        } else {
            // No reading: no count, no tips, and the rain so far stays what it was.
            QVERIFY(r["count"].isNull());
            QCOMPARE(r["tips"].toInt(), 0);
        }
        if (r["address"].toInt() == 1) {
            QVERIFY(r["rain_mm"].toDouble() >= lastRain);
            lastRain = r["rain_mm"].toDouble();
        }
        if (status == "invalid")
            QVERIFY2(r["reason"].toString().contains("CRC"), qPrintable(line));
    }
    QVERIFY(statuses["ok"] > 0);
    QVERIFY(statuses["invalid"] > 0);
    QVERIFY(statuses["timeout"] > 15);
}

void TstCliMonitor::killedAndStartedAgainKeepsSeq() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const QStringList args{"--port",  pty,     "monitor", "--addresses",        "1",
                           "--every", "100ms", "--spool", dir.filePath("spool")};
    std::map<qint64, QString> seen;
    for (int run = 0; run < 3; ++run) {
        Monitor m;
        m.start(args);
        QVERIFY(m.waitForRecords(5));
        m.stop(SIGKILL);
        for (const QString& line : m.lines) {
            const qint64 seq = record(line)["seq"].toInteger();
            if (seen.count(seq)) // a repeat (at least once) is the same record, never another
                QCOMPARE(line, seen[seq]);
            seen[seq] = line;
        }
    }
    // No seq missing between the first and the last.
    QCOMPARE(seen.begin()->first, 1);
    QCOMPARE(qint64(seen.size()), seen.rbegin()->first);
}

void TstCliMonitor::lostLineGivesPortLostAndComesBack() {
    QTemporaryDir dir;
    const QString link = dir.filePath("gauge");
    auto sim = std::make_unique<QProcess>();
    QVERIFY(!startPtyPeer(*sim, ZR_SIM_PATH, {"--address", "1", "--link", link}).isEmpty());
    Monitor m;
    m.start({"--port", link, "monitor", "--addresses", "1", "--every", "200ms", "--spool",
             dir.filePath("spool")});
    QVERIFY(m.waitForRecords(2));
    QVERIFY(stopWithSignal(*sim, SIGTERM)); // the adapter unplugged
    int from = int(m.lines.size());
    QVERIFY(m.waitForRecords(from + 3));
    bool lost = false;
    for (int i = from; i < int(m.lines.size()); ++i)
        lost = lost || record(m.lines[i])["status"].toString() == "port-lost";
    QVERIFY(lost);
    // Plugged in again: within the 2 s reopen, readings go on.
    Sim again;
    QVERIFY(!again.start({"--address", "1", "--link", link}).isEmpty());
    bool ok = false;
    for (int n = int(m.lines.size()) + 1; !ok && n < int(m.lines.size()) + 40; ++n) {
        QVERIFY(m.waitForRecords(n));
        ok = record(m.lines.last())["status"].toString() == "ok";
    }
    QVERIFY(ok);
    QCOMPARE(m.stop(SIGTERM), 0);
}

void TstCliMonitor::brokerOutageLosesNoSeq() {
    if (mosquittoProgram().isEmpty())
        QSKIP("needs Debian's mosquitto (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1,5", "--rain", "60"});
    QVERIFY(!pty.isEmpty());
    MqttBroker broker;
    QVERIFY(broker.start());
    const quint16 port = broker.port();
    std::map<qint64, int> arrived;
    // Each subscriber sees the records oldest first.
    auto collect = [&](MqttSubscriber& sub) {
        qint64 before = 0;
        for (const QString& line : sub.messages(kWaitMs)) {
            const qint64 seq = record(line.section(' ', 1))["seq"].toInteger();
            QVERIFY2(seq > before, qPrintable(line));
            before = seq;
            arrived[seq]++;
        }
    };
    auto sub = std::make_unique<MqttSubscriber>();
    QVERIFY(sub->start(port, "rain/st/+/reading", 6));
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1,5", "--every", "200ms", "--station", "st",
             "--spool", dir.filePath("spool"), "--mqtt",
             QStringLiteral("mqtt://127.0.0.1:%1/rain").arg(port)});
    collect(*sub);
    QCOMPARE(int(arrived.size()), 6);

    broker.stop();
    // Ten seconds away: the readings go on into the spool meanwhile.
    QTest::qWait(10000);
    MqttBroker again;
    QVERIFY(again.start({}, port));
    // Everything kept meanwhile comes, oldest first, then the new ones.
    sub = std::make_unique<MqttSubscriber>();
    QVERIFY(sub->start(port, "rain/st/+/reading", 60));
    collect(*sub);
    MqttSubscriber status;
    QVERIFY(status.start(port, "rain/st/status", 2));
    QCOMPARE(m.stop(SIGTERM), 0);
    QCOMPARE(status.messages(), QStringList({"rain/st/status online", "rain/st/status offline"}));
    const qint64 last = arrived.rbegin()->first;
    for (qint64 seq = 1; seq <= last; ++seq)
        QVERIFY2(arrived.count(seq), qPrintable(QString("seq %1 never arrived").arg(seq)));
}

void TstCliMonitor::fullDiskIsSaidAndCounted() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    // The spool's disk takes about three records, then no more.
    const QString spool = dir.filePath("spool");
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1", "--every", "100ms", "--spool", spool},
            {"LD_PRELOAD=" ZR_FAULT_SHIM, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
             "ZR_FAULT_PATH=" + spool, "ZR_FAULT_WRITE=ENOSPC:450"});
    QVERIFY(m.waitForRecords(1));
    // Readings go on while nothing more is kept.
    QVERIFY2(m.waitForNote("1 record(s) could not be kept so far"), qPrintable(m.err));
    QCOMPARE(m.stop(SIGTERM), 0);
    // Only what was kept went out, in order, and the loss was said with its count.
    qint64 seq = 0;
    for (const QString& line : m.lines)
        QCOMPARE(record(line)["seq"].toInteger(), ++seq);
    QVERIFY(seq >= 1 && seq <= 4);
    QVERIFY2(m.err.contains("spool: No space left on device; 1 record(s) could not be kept so far"),
             qPrintable(m.err));
    QCOMPARE(m.err.count("could not be kept so far"), 1); // once a minute, not at every reading
    QVERIFY2(
        m.err.contains(QRegularExpression("stopped: [1-9][0-9]* record\\(s\\) could not be kept")),
        qPrintable(m.err));
}

// The gauges start answering later (the simulator started again with --reply-delay) while the
// monitor runs with a time-out learned from fast answers: it learns again, both read within a
// few rounds, and no late reply is taken for the other gauge's.
void TstCliMonitor::gaugesThatTurnSlowAreReadAgain_data() {
    QTest::addColumn<QString>("delay");
    QTest::newRow("--reply-delay 30") << "30";
    QTest::newRow("--reply-delay 100") << "100";
}

void TstCliMonitor::gaugesThatTurnSlowAreReadAgain() {
    QFETCH(QString, delay);
    QTemporaryDir dir;
    const QString link = dir.filePath("gauge");
    auto sim = std::make_unique<Sim>();
    QVERIFY(!sim->start({"--address", "1,5", "--link", link}).isEmpty());
    Monitor m;
    m.start({"--port", link, "monitor", "--addresses", "1,5", "--every", "200ms", "--spool",
             dir.filePath("spool")});
    QVERIFY(m.waitForRecords(6));
    for (const QString& line : m.lines)
        QCOMPARE(record(line)["status"].toString(), "ok");
    sim.reset();
    Sim slow;
    QVERIFY(!slow.start({"--address", "1,5", "--reply-delay", delay, "--link", link}).isEmpty());
    // Rounds from the first that reaches the slow gauges to the one where both read again.
    const int from = int(m.lines.size());
    int rounds = 0;
    bool started = false;
    std::map<int, bool> read;
    for (int n = from + 1; !(read[1] && read[5]); ++n) {
        QVERIFY2(n < from + 80, qPrintable(m.lines.join('\n')));
        QVERIFY(m.waitForRecords(n));
        const QJsonObject r = record(m.lines[n - 1]);
        const QString status = r["status"].toString();
        QVERIFY2(!r["reason"].toString().contains("another slave"), qPrintable(m.lines[n - 1]));
        if (status == "port-lost" && !started)
            continue;
        started = true;
        if (r["address"].toInt() == 1)
            ++rounds;
        if (status == "ok")
            read[r["address"].toInt()] = true;
    }
    qInfo("--reply-delay %s: both gauges read again in round %d", qPrintable(delay), rounds);
    QVERIFY2(rounds <= 4, qPrintable(m.lines.mid(from).join('\n')));
    // And they go on reading.
    const int now = int(m.lines.size());
    QVERIFY(m.waitForRecords(now + 6));
    for (int i = now; i < now + 6; ++i)
        QVERIFY2(record(m.lines[i])["status"].toString() == "ok", qPrintable(m.lines[i]));
    QCOMPARE(m.stop(SIGTERM), 0);
}

// stdout into a pipe nobody reads (a stalled mosquitto_pub -l): the output stops, said once;
// the readings go on into the spool; SIGTERM ends the run at once; and the next run delivers
// what the reader never took, from the first line it did not get whole.
void TstCliMonitor::stalledStdoutKeepsReadingAndStops() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1,5", "--rain", "60"});
    QVERIFY(!pty.isEmpty());
    int fds[2];
    QVERIFY(::pipe2(fds, O_CLOEXEC) == 0);
    (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096); // full after a few records
    const QString spool = dir.filePath("spool");
    const QStringList args{"--port", pty,         "monitor", "--addresses", "1,5", "--every",
                           "100ms",  "--station", "st",      "--spool",     spool};
    Monitor m;
    m.stdoutFd = fds[1];
    m.start(args);
    ::close(fds[1]);
    QVERIFY2(m.waitForNote("the records wait in the spool"), qPrintable(m.err));
    // Readings go on: the spool grows while the reader takes nothing.
    auto spoolBytes = [&] {
        qint64 total = 0;
        for (const QFileInfo& f : QDir(spool).entryInfoList(QDir::Files))
            total += f.size();
        return total;
    };
    const qint64 atStall = spoolBytes();
    QTRY_VERIFY_WITH_TIMEOUT(spoolBytes() > atStall + 2000, kWaitMs);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m.stop(SIGTERM), 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(m.err.count("the reader has taken nothing"), 1);
    QVERIFY2(
        m.err.contains(QRegularExpression("stopped: [1-9][0-9]* record\\(s\\) wait in the spool")),
        qPrintable(m.err));

    // What reached the reader: whole lines from seq 1 (a torn last one is not counted).
    QByteArray got;
    char buf[4096];
    (void)::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        got.append(buf, int(n));
    ::close(fds[0]);
    qint64 seq = 0;
    const QList<QByteArray> taken = got.split('\n');
    for (int i = 0; i + 1 < taken.size(); ++i)
        QCOMPARE(record(QString::fromUtf8(taken[i]))["seq"].toInteger(), ++seq);
    QVERIFY(seq >= 1);

    // The next run with a reader: every record kept meanwhile, none skipped, none twice.
    Monitor again;
    again.start(args);
    QVERIFY(again.waitForRecords(10));
    QCOMPARE(again.stop(SIGTERM), 0);
    for (const QString& line : again.lines)
        QCOMPARE(record(line)["seq"].toInteger(), ++seq);
}

void TstCliMonitor::refusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("no addresses") << QStringList{"monitor"} << "--addresses";
    QTest::newRow("address 0") << QStringList{"monitor", "--addresses", "0"} << "1 to 247";
    QTest::newRow("address repeated: 1,5,1") << QStringList{"monitor", "--addresses", "1,5,1"}
                                             << "--addresses 1,5,1: 1: each address once";
    QTest::newRow("address 300 in a list: 1-3,300")
        << QStringList{"monitor", "--addresses", "1-3,300"}
        << "--addresses 1-3,300: 300: addresses are 1 to 247";
    QTest::newRow("period under 50 ms")
        << QStringList{"monitor", "--addresses", "1", "--every", "49ms"}
        << "--every 49ms: a period";
    QTest::newRow("period over 24 h")
        << QStringList{"monitor", "--addresses", "1", "--every", "1441m"}
        << "--every 1441m: a period";
    QTest::newRow("period that would wrap to 34 min")
        << QStringList{"monitor", "--addresses", "1", "--every", "5124095576031h"}
        << "--every 5124095576031h: a period";
    QTest::newRow("spool under 64k")
        << QStringList{"monitor", "--addresses", "1", "--spool-max", "63k"}
        << "--spool-max 63k: a spool size";
    QTest::newRow("spool size that would wrap to 1G")
        << QStringList{"monitor", "--addresses", "1", "--spool-max", "17179869185G"}
        << "--spool-max 17179869185G: a spool size";
    QTest::newRow("period too short for the bus")
        << QStringList{"--baud", "4800", "monitor", "--addresses", "1,2,3,4,5", "--every", "50ms"}
        << "need at least";
    QTest::newRow("password in the broker address")
        << QStringList{"monitor", "--addresses", "1", "--mqtt", "mqtt://ops:secret@h/r"}
        << "no password";
    QTest::newRow("station with a slash under mqtt")
        << QStringList{"monitor", "--addresses", "1", "--station", "a/b", "--mqtt", "mqtt://h/r"}
        << "topic level";
}

void TstCliMonitor::refusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const CliRun run = runCli(ZR_CLI_PATH, QStringList{"--port", pty} + args +
                                               QStringList{"--spool", dir.filePath("s")});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(!run.err.contains("secret"));
    QVERIFY(run.out.isEmpty());
}

QTEST_GUILESS_MAIN(TstCliMonitor)
#include "tst_cli_monitor.moc"
