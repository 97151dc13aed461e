// The monitor around the clock, shortened: 30 gauges on one simulated line read every second
// for ZR_SOAK_SECONDS (600 by default). Its memory stays flat and no seq is missing. In the
// soak group (ctest -L soak), not in every run of the suite.
#include "tests/cli/cli_run.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/peer_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMap>

#include <csignal>
#include <cstdlib>

namespace {

// VmRSS of a process in KiB; 0 when it cannot be read.
long rssKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

class TstMonitorSoak : public QObject {
    Q_OBJECT

private slots:
    void thirtyGaugesAtOneSecond();
    void brokerFlappingAndTheDiskFilling();
};

void TstMonitorSoak::thirtyGaugesAtOneSecond() {
    const int seconds = qEnvironmentVariableIsSet("ZR_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("ZR_SOAK_SECONDS")
                            : 600;
    QStringList addresses;
    for (int a = 1; a <= 30; ++a)
        addresses << QString::number(a);
    QTemporaryDir dir;
    QProcess sim;
    const QString pty =
        startPtyPeer(sim, ZR_SIM_PATH, {"--address", addresses.join(','), "--rain", "30"});
    QVERIFY(!pty.isEmpty());
    QProcess monitor;
    monitor.start(ZR_CLI_PATH,
                  {"--port", pty, "monitor", "--addresses", addresses.join(','), "--every", "1s",
                   "--spool", dir.filePath("spool"), "--jsonl", dir.filePath("records.jsonl")});
    QVERIFY(monitor.waitForStarted(5000));
    // Memory once it has settled, then at the end.
    QTest::qWait(30'000);
    const long settled = rssKiB(monitor.processId());
    QTest::qWait(qMax(0, seconds - 30) * 1000);
    const long last = rssKiB(monitor.processId());
    ::kill(pid_t(monitor.processId()), SIGTERM);
    QVERIFY(monitor.waitForFinished(10000));
    QCOMPARE(monitor.exitCode(), 0);
    stopWithSignal(sim, SIGTERM);

    QFile records(dir.filePath("records.jsonl"));
    QVERIFY(records.open(QIODevice::ReadOnly));
    qint64 seq = 0;
    int ok = 0;
    for (const QByteArray& line : records.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject r = QJsonDocument::fromJson(line).object();
        QCOMPARE(r["seq"].toInteger(), ++seq);
        ok += r["status"].toString() == "ok";
    }
    qInfo("%lld records, %d ok, RSS %ld KiB settled, %ld KiB at the end", seq, ok, settled, last);
    // A round a second for each of the 30, less the last one cut by the stop.
    QVERIFY(seq >= 30 * (seconds - 2));
    // A reply may miss its time-out on a loaded machine: it is then a timeout record, not a
    // lost one. More than one in a hundred would be the monitor's own fault.
    QVERIFY2(ok >= seq * 99 / 100, qPrintable(QString("%1 of %2 ok").arg(ok).arg(seq)));
    QVERIFY2(last <= settled + 512, qPrintable(QString("RSS %1 -> %2 KiB").arg(settled).arg(last)));
}

// The same 30 gauges for ZR_SOAK_SECONDS (300 by default) with the broker stopped for 10 s
// every 30 s, and the spool's own small disk (a 1 MiB tmpfs) filled to the last byte by
// another file for 20 s every 50 s. What reaches the subscriber: every seq up to the mark
// the monitor leaves, repeats only with the same content. Records that found no room at all
// are not given a seq: they show as "dropped" in the next record kept, and are counted here.
void TstMonitorSoak::brokerFlappingAndTheDiskFilling() {
    const int seconds = qEnvironmentVariableIsSet("ZR_SOAK_SECONDS")
                            ? qEnvironmentVariableIntValue("ZR_SOAK_SECONDS")
                            : 300;
    if (mosquittoProgram().isEmpty())
        QSKIP("needs Debian's mosquitto");
    if (::geteuid() != 0)
        QSKIP("mounting a tmpfs needs root");
    QTemporaryDir dir;
    const QByteArray disk = dir.filePath("disk").toLocal8Bit();
    QVERIFY(QDir().mkpath(dir.filePath("disk")));
    if (std::system(("mount -t tmpfs -o size=1m tmpfs '" + disk + "' 2>/dev/null").constData()))
        QSKIP("mount -t tmpfs is not permitted here");
    struct Unmount {
        QByteArray at;
        ~Unmount() {
            if (std::system(("umount -l '" + at + "'").constData()) != 0)
                qWarning("%s stays mounted", at.constData());
        }
    } unmount{disk};

    // A broker that keeps the subscriber's session across its own restarts, so that what is
    // published while the subscriber reconnects waits for it.
    const QStringList keep{"persistence true",
                           "persistence_location " + dir.filePath("broker") + "/",
                           "max_queued_messages 0"};
    QVERIFY(QDir().mkpath(dir.filePath("broker")));
    MqttBroker broker;
    QVERIFY(broker.start(keep));
    const quint16 port = broker.port();
    QProcess sub;
    sub.start("stdbuf", {"-oL", "mosquitto_sub", "-h", "127.0.0.1", "-p", QString::number(port),
                         "-t", "soak/+/+/reading", "-q", "1", "-c", "-i", "soak-subscriber"});
    QVERIFY(sub.waitForStarted(5000));
    QByteArray received;

    QStringList addresses;
    for (int a = 1; a <= 30; ++a)
        addresses << QString::number(a);
    QProcess sim;
    const QString pty =
        startPtyPeer(sim, ZR_SIM_PATH, {"--address", addresses.join(','), "--rain", "30"});
    QVERIFY(!pty.isEmpty());
    const QString spool = QString::fromLocal8Bit(disk) + "/spool";
    QProcess monitor;
    monitor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    monitor.start(ZR_CLI_PATH, {"--port", pty, "monitor", "--addresses", addresses.join(','),
                                "--every", "1s", "--station", "st", "--spool", spool, "--mqtt",
                                QString("mqtt://127.0.0.1:%1/soak").arg(port)});
    QVERIFY(monitor.waitForStarted(5000));

    const QString filler = QString::fromLocal8Bit(disk) + "/filler";
    auto fill = [&] {
        QFile f(filler);
        if (!f.open(QIODevice::WriteOnly))
            return;
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size()) {
        }
        QByteArray one(1, 'f');
        while (f.write(one) == 1 && f.flush()) {
        }
    };
    int stops = 0, fills = 0;
    QElapsedTimer clock;
    clock.start();
    bool brokerUp = true, diskFull = false;
    // The last 30 s with the broker up and room on the disk, so that the backlog drains.
    const qint64 calmFrom = qMax<qint64>(0, seconds - 30) * 1000;
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const qint64 t = clock.elapsed();
        const bool wantBroker = t >= calmFrom || (t % 30'000) < 20'000;
        const bool wantFull = t < calmFrom && (t % 50'000) >= 30'000;
        if (wantBroker != brokerUp) {
            if (wantBroker) {
                QVERIFY(broker.start(keep, port));
            } else {
                broker.stop();
                ++stops;
            }
            brokerUp = wantBroker;
        }
        if (wantFull != diskFull) {
            if (wantFull) {
                fill();
                ++fills;
            } else {
                QFile::remove(filler);
            }
            diskFull = wantFull;
        }
        QVERIFY2(monitor.state() == QProcess::Running, "the monitor ended");
        sub.waitForReadyRead(200);
        received += sub.readAllStandardOutput();
    }
    ::kill(pid_t(monitor.processId()), SIGTERM);
    QVERIFY(monitor.waitForFinished(15000));
    QCOMPARE(monitor.exitCode(), 0);
    stopWithSignal(sim, SIGTERM);

    QFile markFile(spool + "/delivered");
    QVERIFY(markFile.open(QIODevice::ReadOnly));
    const qint64 mark = markFile.readAll().trimmed().toLongLong();
    QVERIFY(mark > 0);
    // Everything the broker acknowledged reaches the subscriber, which may lag a little.
    QMap<qint64, QByteArray> bySeq;
    int repeats = 0;
    qint64 dropped = 0;
    const QDeadlineTimer deadline(30'000);
    auto take = [&] {
        received += sub.readAllStandardOutput();
        const int end = received.lastIndexOf('\n') + 1;
        for (const QByteArray& line : received.left(end).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject r = QJsonDocument::fromJson(line).object();
            const qint64 seq = r["seq"].toInteger();
            if (bySeq.contains(seq)) {
                ++repeats;
                QCOMPARE(bySeq[seq], line); // a repeat says what the first said
            } else {
                bySeq.insert(seq, line);
                dropped += r["dropped"].toInteger();
            }
        }
        received.remove(0, end);
    };
    take();
    while (!deadline.hasExpired() && (bySeq.isEmpty() || bySeq.lastKey() < mark)) {
        sub.waitForReadyRead(200);
        take();
    }
    sub.kill();
    sub.waitForFinished(5000);
    take();
    qint64 missing = 0;
    for (qint64 seq = 1; seq <= mark; ++seq)
        missing += !bySeq.contains(seq);
    qInfo("%d s, %d broker stops, %d disk fills: mark %lld, %lld received, %d repeats, "
          "%lld missing, %lld not kept (dropped)",
          seconds, stops, fills, mark, qint64(bySeq.size()), repeats, missing, dropped);
    QCOMPARE(missing, 0);
    QVERIFY(mark >= 30 * (seconds - 40));
}

QTEST_GUILESS_MAIN(TstMonitorSoak)
#include "tst_monitor_soak.moc"
