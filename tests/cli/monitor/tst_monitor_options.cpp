// The monitor's option values as typed: periods and sizes with their units, numbers too large
// to mean anything refused rather than wrapped into a plausible value, the bus's shortest
// round, and where the spool goes by default.
#include "cli/monitor/monitor_options.h"

#include <QTest>

#include <cstdlib>

class TstMonitorOptions : public QObject {
    Q_OBJECT

private slots:
    void periods_data();
    void periods();
    void sizes_data();
    void sizes();
    void shortestRound_data();
    void shortestRound();
#ifndef _WIN32
    void defaultSpool_data();
    void defaultSpool();
    void defaultArchive_data();
    void defaultArchive();
#endif
};

void TstMonitorOptions::periods_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms"); // -1: refused
    QTest::newRow("500ms") << "500ms" << qint64(500);
    QTest::newRow("10s") << "10s" << qint64(10'000);
    QTest::newRow("5m") << "5m" << qint64(300'000);
    QTest::newRow("5min") << "5min" << qint64(300'000);
    QTest::newRow("1h") << "1h" << qint64(3'600'000);
    QTest::newRow("24h") << "24h" << qint64(86'400'000);
    QTest::newRow("0s") << "0s" << qint64(0);
    QTest::newRow("1000000000ms, the largest number") << "1000000000ms" << qint64(1'000'000'000);
    // 5124095576031 h is 2^64 + 2048384 ms: wrapped, it would read as 34 minutes.
    QTest::newRow("5124095576031h would wrap to 34 min") << "5124095576031h" << qint64(-1);
    // 307445734561826 min is 2^64 + 8384 ms.
    QTest::newRow("307445734561826m would wrap to 8 s") << "307445734561826m" << qint64(-1);
    QTest::newRow("past 64 bits") << "99999999999999999999s" << qint64(-1);
    QTest::newRow("no unit") << "10" << qint64(-1);
    QTest::newRow("unknown unit") << "10d" << qint64(-1);
    QTest::newRow("upper-case unit") << "10S" << qint64(-1);
    QTest::newRow("blank before the unit") << "10 s" << qint64(-1);
    QTest::newRow("negative") << "-5s" << qint64(-1);
    QTest::newRow("plus sign") << "+5s" << qint64(-1);
    QTest::newRow("decimal") << "1.5s" << qint64(-1);
    QTest::newRow("no number") << "ms" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TstMonitorOptions::periods() {
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const auto got = parsePeriodMs(text.toStdString());
    QCOMPARE(got.has_value(), ms >= 0);
    if (got)
        QCOMPARE(qint64(*got), ms);
}

void TstMonitorOptions::sizes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<bool>("taken");
    QTest::newRow("1000 bytes") << "1000" << quint64(1000) << true;
    QTest::newRow("64k") << "64k" << quint64(65'536) << true;
    QTest::newRow("64K") << "64K" << quint64(65'536) << true;
    QTest::newRow("512M") << "512M" << quint64(512ull << 20) << true;
    QTest::newRow("1G") << "1G" << quint64(1ull << 30) << true;
    QTest::newRow("the largest G: 17179869183G")
        << "17179869183G" << quint64(17'179'869'183ull << 30) << true;
    // 2^34 + 1 GiB is 2^64 + 1 GiB: wrapped, it would read as 1G.
    QTest::newRow("17179869185G would wrap to 1G") << "17179869185G" << quint64(0) << false;
    QTest::newRow("18014398509481985k would wrap to 1k")
        << "18014398509481985k" << quint64(0) << false;
    QTest::newRow("past 64 bits") << "18446744073709551616" << quint64(0) << false;
    QTest::newRow("lower-case m") << "512m" << quint64(0) << false;
    QTest::newRow("T is no unit here") << "1T" << quint64(0) << false;
    QTest::newRow("a unit alone") << "G" << quint64(0) << false;
    QTest::newRow("decimal") << "1.5G" << quint64(0) << false;
}

void TstMonitorOptions::sizes() {
    QFETCH(QString, text);
    QFETCH(quint64, bytes);
    QFETCH(bool, taken);
    const auto got = parseByteSize(text.toStdString());
    QCOMPARE(got.has_value(), taken);
    if (got)
        QCOMPARE(quint64(*got), bytes);
}

void TstMonitorOptions::shortestRound_data() {
    QTest::addColumn<int>("gauges");
    QTest::addColumn<int>("baud");
    QTest::addColumn<qint64>("ms");
    // Per gauge 15 characters of 10 bits and two silences of 3.5 characters (1.75 ms above
    // 19200 baud): 22.9 ms at 9600; docs/monitor.md gives 1834 ms for 40 gauges at 4800.
    QTest::newRow("1 gauge at 9600") << 1 << 9600 << qint64(23);
    QTest::newRow("5 gauges at 4800") << 5 << 4800 << qint64(230);
    QTest::newRow("40 gauges at 4800") << 40 << 4800 << qint64(1834);
    QTest::newRow("30 gauges at 9600") << 30 << 9600 << qint64(688);
    QTest::newRow("30 gauges at 115200") << 30 << 115200 << qint64(145);
    QTest::newRow("none") << 0 << 9600 << qint64(0);
}

void TstMonitorOptions::shortestRound() {
    QFETCH(int, gauges);
    QFETCH(int, baud);
    QFETCH(qint64, ms);
    QCOMPARE(qint64(shortestRoundMs(std::size_t(gauges), baud)), ms);
}

#ifndef _WIN32
void TstMonitorOptions::defaultSpool_data() {
    QTest::addColumn<QByteArray>("stateHome"); // "-": unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("dir");
    QTest::newRow("XDG_STATE_HOME")
        << QByteArray("/var/st") << QByteArray("/home/op") << "/var/st/zr4620d/spool";
    QTest::newRow("a relative XDG_STATE_HOME is ignored")
        << QByteArray("st") << QByteArray("/home/op") << "/home/op/.local/state/zr4620d/spool";
    QTest::newRow("only HOME") << QByteArray("-") << QByteArray("/home/op")
                               << "/home/op/.local/state/zr4620d/spool";
    QTest::newRow("neither") << QByteArray("-") << QByteArray("-") << "";
}

void TstMonitorOptions::defaultSpool() {
    QFETCH(QByteArray, stateHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, dir);
    const QByteArray savedState = qgetenv("XDG_STATE_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const auto set = [](const char* name, const QByteArray& value) {
        if (value == "-")
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_STATE_HOME", stateHome);
    set("HOME", home);
    const std::string got = defaultSpoolDir();
    set("XDG_STATE_HOME", savedState.isNull() ? QByteArray("-") : savedState);
    set("HOME", savedHome.isNull() ? QByteArray("-") : savedHome);
    QCOMPARE(QString::fromStdString(got), dir);
}

void TstMonitorOptions::defaultArchive_data() {
    QTest::addColumn<QString>("spool");
    QTest::addColumn<QString>("archive");
    QTest::newRow("the state directory's spool") << "/home/op/.local/state/zr4620d/spool"
                                                 << "/home/op/.local/state/zr4620d/archive.db";
    QTest::newRow("a spool named with a slash at its end") << "/var/lib/zr4620d/spool/"
                                                           << "/var/lib/zr4620d/archive.db";
    QTest::newRow("a relative spool") << "st/spool"
                                      << "st/archive.db";
    QTest::newRow("a spool in the working directory") << "spool"
                                                      << "archive.db";
}

void TstMonitorOptions::defaultArchive() {
    QFETCH(QString, spool);
    QFETCH(QString, archive);
    QCOMPARE(QString::fromStdString(defaultArchivePath(spool.toStdString())), archive);
}
#endif

QTEST_APPLESS_MAIN(TstMonitorOptions)
#include "tst_monitor_options.moc"
