// The monitor around the clock, shortened: 30 gauges on one simulated line read every second
// for ZR_SOAK_SECONDS (600 by default). Its memory stays flat and no seq is missing. In the
// soak group (ctest -L soak), not in every run of the suite.
#include "tests/cli/cli_run.h"
#include "tests/support/peer_process.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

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

QTEST_GUILESS_MAIN(TstMonitorSoak)
#include "tst_monitor_soak.moc"
