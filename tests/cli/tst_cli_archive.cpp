// The monitor's archive as a station keeps it: zr4620d-cli monitor against the simulator
// over a pseudo-terminal, into a real SQLite file, killed with -9 again and again, its archive
// held by someone else or on a full disk, refused when it is not one; and zr4620d-cli archive
// read against a table worked by hand, in the time zone of the child's TZ.
#include "cli/monitor/archive.h"
#include "tests/cli/cli_run.h"
#include "tests/support/monitor_process.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/peer_process.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <csignal>
#include <map>
#include <set>

namespace {

constexpr int kWaitMs = 20000;

QJsonObject record(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The simulator, stopped when the test ends.
struct Sim {
    QProcess process;
    QString start(const QStringList& args) { return startPtyPeer(process, ZR_SIM_PATH, args); }
    ~Sim() { stopWithSignal(process, SIGTERM); }
};

// What the archive holds, read with SQLite itself rather than through the program's reader.
struct Kept {
    std::map<qint64, QString> records; // seq -> the record line
    qint64 rows = 0;
    QString error;
};
Kept keptIn(const QString& path) {
    Kept kept;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        kept.error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return kept;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT seq, record FROM readings", -1, &s, nullptr) != SQLITE_OK) {
        kept.error = sqlite3_errmsg(db);
    } else {
        while (sqlite3_step(s) == SQLITE_ROW) {
            ++kept.rows;
            kept.records[sqlite3_column_int64(s, 0)] =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return kept;
}

// zr4620d-cli with extra environment ("TZ=…"), as the operator runs it.
CliRun runCliIn(const QStringList& args, const QStringList& env) {
    QProcess process;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString& kv : env)
        e.insert(kv.section('=', 0, 0), kv.section('=', 1));
    process.setProcessEnvironment(e);
    process.start(ZR_CLI_PATH, args);
    if (!process.waitForStarted(10000))
        return {};
    return finishCli(process);
}

// A reading line as the monitor writes it.
std::string reading(std::uint64_t seq, const char* time, int address, int tips,
                    const char* status = "ok") {
    const bool ok = std::string(status) == "ok";
    return std::string("{\"time\":\"") + time +
           "\",\"station\":\"st\",\"address\":" + std::to_string(address) +
           ",\"count\":" + (ok ? std::to_string(seq) : "null") +
           ",\"rain_mm\":0.0,\"tips\":" + std::to_string(tips) +
           ",\"intensity_mm_h\":null,\"status\":\"" + status + "\",\"seq\":" + std::to_string(seq) +
           "}";
}

} // namespace

class TstCliArchive : public QObject {
    Q_OBJECT

private slots:
    void everyReadingOnceAcrossKills();
    void everyReadingOnceWithAFlappingBroker();
    void heldArchiveIsSaidOnceAndCaughtUp();
    void fullDiskIsSaidAndCaughtUpAtTheNextStart();
    void refusedArchives_data();
    void refusedArchives();
    void totalsInTheChildsTimeZone_data();
    void totalsInTheChildsTimeZone();
    void readingsAreTheRecordsKept();
};

// kill -9 at any point (in a transaction, between the archive's commit and the spool's mark):
// at the end every seq the monitor kept is in the archive once, as the line that went out,
// and the day's totals are the sum of the readings.
void TstCliArchive::everyReadingOnceAcrossKills() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1,5", "--rain", "300"});
    QVERIFY(!pty.isEmpty());
    const QStringList args{"--port",  pty,     "monitor", "--addresses",         "1,5",
                           "--every", "100ms", "--spool", dir.filePath("spool"), "--station",
                           "st"};
    std::map<qint64, QString> seen;
    auto take = [&](const QStringList& lines) {
        for (const QString& line : lines) {
            const qint64 seq = record(line)["seq"].toInteger();
            if (seen.count(seq))
                QCOMPARE(line, seen[seq]);
            seen[seq] = line;
        }
    };
    for (int run = 0; run < 6; ++run) {
        MonitorProcess m(ZR_CLI_PATH);
        QVERIFY(m.start(args));
        QVERIFY2(m.waitForRecords(6 + run % 3, kWaitMs), qPrintable(m.err));
        QCOMPARE(m.stop(SIGKILL), -1);
        take(m.lines);
    }
    // The last run ends as a service's does: what is in hand goes out, to the archive too.
    MonitorProcess last(ZR_CLI_PATH);
    QVERIFY(last.start(args));
    QVERIFY(last.waitForRecords(4, kWaitMs));
    QCOMPARE(last.stop(SIGTERM), 0);
    take(last.lines);

    const Kept kept = keptIn(dir.filePath("archive.db"));
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    QCOMPARE(kept.rows, qint64(seen.size()));
    QCOMPARE(kept.records.begin()->first, 1);
    QCOMPARE(kept.records.rbegin()->first, qint64(kept.records.size()));
    std::map<int, int> tips;
    for (const auto& [seq, line] : seen) {
        QVERIFY2(kept.records.count(seq), qPrintable(QString("seq %1 not archived").arg(seq)));
        QCOMPARE(kept.records.at(seq), line);
        tips[record(line)["address"].toInt()] += record(line)["tips"].toInt();
    }
    QVERIFY(tips[1] > 0);

    const CliRun totals = runCliIn(
        {"--json", "archive", dir.filePath("archive.db"), "totals", "--by", "day"}, {"TZ=UTC"});
    QCOMPARE(totals.status, 0);
    std::map<int, int> totalTips;
    std::map<int, double> totalMm;
    for (const QString& line : totals.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject t = record(line);
        totalTips[t["address"].toInt()] += t["tips"].toInt();
        totalMm[t["address"].toInt()] += t["rain_mm"].toDouble();
    }
    QCOMPARE(totalTips, tips);
    for (const auto& [address, n] : tips)
        QCOMPARE(qRound(totalMm[address] * 5), n);
}

// The broker stops and starts again between kills while a --jsonl file takes the lines: the
// archive, an output of its own, has every record the file got, once, whatever the broker did.
void TstCliArchive::everyReadingOnceWithAFlappingBroker() {
    if (mosquittoProgram().isEmpty())
        QSKIP("needs Debian's mosquitto (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1,5", "--rain", "120"});
    QVERIFY(!pty.isEmpty());
    auto broker = std::make_unique<MqttBroker>();
    QVERIFY(broker->start());
    const quint16 port = broker->port();
    const QString jsonl = dir.filePath("lines.jsonl");
    const QStringList args{
        "--port",      pty,       "monitor",
        "--addresses", "1,5",     "--every",
        "100ms",       "--spool", dir.filePath("spool"),
        "--station",   "st",      "--jsonl",
        jsonl,         "--mqtt",  QStringLiteral("mqtt://127.0.0.1:%1/rain").arg(port)};
    auto linesInFile = [&] {
        QFile f(jsonl);
        return f.open(QIODevice::ReadOnly) ? f.readAll().count('\n') : 0;
    };
    for (int run = 0; run < 5; ++run) {
        MonitorProcess m(ZR_CLI_PATH);
        QVERIFY(m.start(args));
        const qsizetype before = linesInFile();
        QTRY_VERIFY_WITH_TIMEOUT(linesInFile() >= before + 4, kWaitMs);
        if (run % 2 == 0) {
            broker->stop(); // away while the readings go on
            const qsizetype away = linesInFile();
            QTRY_VERIFY_WITH_TIMEOUT(linesInFile() >= away + 4, kWaitMs);
        } else {
            broker = std::make_unique<MqttBroker>();
            QVERIFY(broker->start({}, port));
            const qsizetype back = linesInFile();
            QTRY_VERIFY_WITH_TIMEOUT(linesInFile() >= back + 4, kWaitMs);
        }
        QCOMPARE(m.stop(SIGKILL), -1);
    }
    MonitorProcess last(ZR_CLI_PATH);
    QVERIFY(last.start(args));
    const qsizetype before = linesInFile();
    QTRY_VERIFY_WITH_TIMEOUT(linesInFile() >= before + 4, kWaitMs);
    QCOMPARE(last.stop(SIGTERM), 0);

    QFile f(jsonl);
    QVERIFY(f.open(QIODevice::ReadOnly));
    std::map<qint64, QString> seen;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QString text = QString::fromUtf8(line);
        seen[record(text)["seq"].toInteger()] = text;
    }
    const Kept kept = keptIn(dir.filePath("archive.db"));
    QVERIFY2(kept.error.isEmpty(), qPrintable(kept.error));
    QCOMPARE(kept.rows, qint64(seen.size()));
    QCOMPARE(kept.records.rbegin()->first, qint64(kept.records.size()));
    for (const auto& [seq, line] : seen)
        QCOMPARE(kept.records.at(seq), line);
}

// Someone holds the archive's write lock with sqlite3: the monitor says so once, the readings
// and stdout go on, and once the lock is let go the archive has every reading.
void TstCliArchive::heldArchiveIsSaidOnceAndCaughtUp() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const QString archive = dir.filePath("station.db");
    MonitorProcess m(ZR_CLI_PATH);
    QVERIFY(m.start({"--port", pty, "monitor", "--addresses", "1", "--every", "100ms", "--spool",
                     dir.filePath("spool"), "--archive", archive}));
    QVERIFY(m.waitForRecords(3, kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(keptIn(archive).rows >= 1, kWaitMs);

    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(archive.toUtf8().constData(), &db), SQLITE_OK);
    // The monitor writes a batch every 100 ms: wait out the one that may be in flight (on a
    // busy disk its commit takes a while), then hold the lock.
    sqlite3_busy_timeout(db, kWaitMs);
    QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY2(m.waitForNote("archive: database is locked; the records wait in the spool", kWaitMs),
             qPrintable(m.err));
    const int held = int(m.lines.size());
    QVERIFY(m.waitForRecords(held + 10, kWaitMs));
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    QVERIFY2(m.waitForNote("archive: written again", kWaitMs), qPrintable(m.err));
    QCOMPARE(m.stop(SIGTERM), 0);
    QCOMPARE(m.err.count("database is locked"), 1);
    const Kept kept = keptIn(archive);
    QCOMPARE(kept.rows, qint64(m.lines.size()));
    for (const QString& line : m.lines)
        QCOMPARE(kept.records.at(record(line)["seq"].toInteger()), line);
}

// The archive's disk takes nothing more (its journal's writes fail as on a full disk): said
// once, the readings go on to stdout, and the next start puts in what waited in the spool.
void TstCliArchive::fullDiskIsSaidAndCaughtUpAtTheNextStart() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const QString archive = dir.filePath("archive.db");
    const QStringList args{"--port",  pty,     "monitor", "--addresses",        "1",
                           "--every", "100ms", "--spool", dir.filePath("spool")};
    QStringList seen;
    {
        MonitorProcess m(ZR_CLI_PATH);
        QVERIFY(m.start(args));
        QVERIFY(m.waitForRecords(3, kWaitMs));
        QCOMPARE(m.stop(SIGTERM), 0);
        seen += m.lines;
    }
    const qint64 before = keptIn(archive).rows;
    QCOMPARE(before, qint64(seen.size()));
    {
        MonitorProcess m(ZR_CLI_PATH);
        QVERIFY(m.start(args, {"LD_PRELOAD=" ZR_FAULT_SHIM,
                               "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                               "ZR_FAULT_PATH=" + archive + "-wal", "ZR_FAULT_WRITE=ENOSPC:0"}));
        QVERIFY2(m.waitForNote("archive: database or disk is full; the records wait in the spool",
                               kWaitMs),
                 qPrintable(m.err));
        QVERIFY(m.waitForRecords(int(m.lines.size()) + 10, kWaitMs));
        QCOMPARE(m.stop(SIGTERM), 0);
        QCOMPARE(m.err.count("disk is full"), 1);
        QVERIFY2(m.err.contains("record(s) wait in the spool for the next start"),
                 qPrintable(m.err));
        seen += m.lines;
    }
    QCOMPARE(keptIn(archive).rows, before);
    {
        MonitorProcess m(ZR_CLI_PATH);
        QVERIFY(m.start(args));
        QVERIFY(m.waitForRecords(2, kWaitMs));
        QCOMPARE(m.stop(SIGTERM), 0);
        seen += m.lines;
    }
    const Kept kept = keptIn(archive);
    std::set<qint64> seqs;
    for (const QString& line : seen)
        seqs.insert(record(line)["seq"].toInteger());
    QCOMPARE(kept.rows, qint64(seqs.size()));
    QCOMPARE(*seqs.rbegin(), qint64(seqs.size()));
    for (const QString& line : seen)
        QCOMPARE(kept.records.at(record(line)["seq"].toInteger()), line);
}

void TstCliArchive::refusedArchives_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("another schema") << "schema 2"
                                    << "an archive of schema 2; this program keeps 1";
    QTest::newRow("a text file") << "text"
                                 << "not an archive (file is not a database)";
    QTest::newRow("a database of other tables") << "other"
                                                << "not an archive";
    QTest::newRow("a file cut short") << "cut"
                                      << "not an archive (";
    QTest::newRow("another monitor's") << "held"
                                       << "in use by another monitor";
}

// Each refused with status 2 and the file named before the line is chosen: the port given
// does not exist, and it is not what the monitor complains of.
void TstCliArchive::refusedArchives() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.db");
    std::unique_ptr<Archive> holder;
    Sim sim;
    std::unique_ptr<MonitorProcess> other;
    if (kind == "text") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"seq\":1}\n");
    } else if (kind == "other") {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "CREATE TABLE readings(x)", nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else {
        auto made = Archive::open(path.toStdString(), Archive::Mode::Write);
        QVERIFY(std::holds_alternative<std::unique_ptr<Archive>>(made));
        std::string reason;
        std::vector<std::string> lines;
        for (int seq = 1; seq <= 300; ++seq)
            lines.push_back(reading(seq, "2027-01-03T10:00:00.000Z", 1, 1));
        QVERIFY(std::get<std::unique_ptr<Archive>>(made)->add(lines, reason));
    }
    if (kind == "schema 2") {
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        QCOMPARE(sqlite3_exec(db, "UPDATE meta SET value = '2' WHERE key = 'schema_version'",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);
    } else if (kind == "cut") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.size() > 8192);
        QVERIFY(f.resize(100));
    } else if (kind == "held") {
        const QString pty = sim.start({"--address", "1"});
        QVERIFY(!pty.isEmpty());
        other = std::make_unique<MonitorProcess>(ZR_CLI_PATH);
        QVERIFY(other->start({"--port", pty, "monitor", "--addresses", "1", "--every", "100ms",
                              "--station", "other", "--spool", dir.filePath("other"), "--archive",
                              path}));
        QVERIFY(other->waitForRecords(1, kWaitMs));
    }
    const CliRun run =
        runCli(ZR_CLI_PATH, {"--port", dir.filePath("no-such-port"), "monitor", "--addresses", "1",
                             "--spool", dir.filePath("s"), "--archive", path});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains("--archive " + path + ": " + message), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
    if (other)
        QCOMPARE(other->stop(SIGTERM), 0);
}

// Six readings of one gauge around the night Berlin went to summer time (2026-03-29: 02:00
// CET became 03:00 CEST, a day of 23 hours) and one of another gauge, worked out by hand.
void TstCliArchive::totalsInTheChildsTimeZone_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("csv");
    QTest::newRow("Berlin, by day: midnight splits the 28th from the 29th")
        << "Europe/Berlin" << QStringList{"--by", "day"}
        << "period,station,address,rain_mm,tips,readings,missed\n"
           "2026-03-28,st,1,0.2,1,1,0\n"
           "2026-03-29,st,1,2.8,14,3,1\n"
           "2026-03-29,st,7,1.0,5,1,0\n"
           "2026-03-30,st,1,1.2,6,1,0\n";
    QTest::newRow("Shanghai, by day: all of it on the 29th and 30th local")
        << "Asia/Shanghai" << QStringList{"--by", "day"}
        << "period,station,address,rain_mm,tips,readings,missed\n"
           "2026-03-29,st,1,1.4,7,3,1\n"
           "2026-03-29,st,7,1.0,5,1,0\n"
           "2026-03-30,st,1,2.8,14,2,0\n";
    QTest::newRow("Berlin, by hour: no hour 02 on the night of the change")
        << "Europe/Berlin" << QStringList{"--by", "hour", "--address", "1"}
        << "period,station,address,rain_mm,tips,readings,missed\n"
           "2026-03-28T23,st,1,0.2,1,1,0\n"
           "2026-03-29T00,st,1,0.4,2,1,0\n"
           // An hour the gauge never answered: its rain is not known, not 0 mm.
           "2026-03-29T01,st,1,,,0,1\n"
           "2026-03-29T03,st,1,0.8,4,1,0\n"
           "2026-03-29T23,st,1,1.6,8,1,0\n"
           "2026-03-30T00,st,1,1.2,6,1,0\n";
    QTest::newRow("Berlin, local --from and --to: the 29th alone")
        << "Europe/Berlin"
        << QStringList{"--by", "day", "--from", "2026-03-29", "--to", "2026-03-30"}
        << "period,station,address,rain_mm,tips,readings,missed\n"
           "2026-03-29,st,1,2.8,14,3,1\n"
           "2026-03-29,st,7,1.0,5,1,0\n";
    QTest::newRow("an offset given: --from in UTC")
        << "Europe/Berlin"
        << QStringList{"--by", "day", "--address", "1", "--from", "2026-03-29T01:00Z"}
        << "period,station,address,rain_mm,tips,readings,missed\n"
           "2026-03-29,st,1,2.4,12,2,0\n"
           "2026-03-30,st,1,1.2,6,1,0\n";
}

void TstCliArchive::totalsInTheChildsTimeZone() {
    QFETCH(QString, zone);
    QFETCH(QStringList, args);
    QFETCH(QString, csv);
    QTemporaryDir dir;
    const QString path = dir.filePath("a.db");
    {
        auto made = Archive::open(path.toStdString(), Archive::Mode::Write);
        QVERIFY(std::holds_alternative<std::unique_ptr<Archive>>(made));
        const std::vector<std::string> lines{
            reading(1, "2026-03-28T22:30:00.000Z", 1, 1), // 23:30 CET the 28th; 06:30 the 29th CST
            reading(2, "2026-03-28T23:30:00.000Z", 1, 2), // 00:30 CET the 29th
            reading(3, "2026-03-29T00:30:00.000Z", 1, 0, "timeout"), // 01:30 CET
            reading(4, "2026-03-29T01:30:00.000Z", 1, 4),            // 03:30 CEST
            reading(5, "2026-03-29T10:00:00.000Z", 7, 5),            // 12:00 CEST; 18:00 CST
            reading(6, "2026-03-29T21:59:00.000Z", 1, 8), // 23:59 CEST; 05:59 the 30th CST
            reading(7, "2026-03-29T22:01:00.000Z", 1, 6), // 00:01 CEST the 30th
        };
        std::string reason;
        QVERIFY(std::get<std::unique_ptr<Archive>>(made)->add(lines, reason));
    }
    const CliRun run =
        runCliIn(QStringList{"archive", path, "totals", "--csv"} + args, {"TZ=" + zone});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    QCOMPARE(run.out, csv);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
}

// readings --json hands on each record as it was kept, from the seq asked; text says the same.
void TstCliArchive::readingsAreTheRecordsKept() {
    QTemporaryDir dir;
    const QString path = dir.filePath("a.db");
    std::vector<std::string> lines;
    for (int seq = 1; seq <= 5; ++seq)
        lines.push_back(reading(seq, "2027-01-03T10:00:00.000Z", seq % 2 ? 1 : 5, seq));
    {
        auto made = Archive::open(path.toStdString(), Archive::Mode::Write);
        QVERIFY(std::holds_alternative<std::unique_ptr<Archive>>(made));
        std::string reason;
        QVERIFY(std::get<std::unique_ptr<Archive>>(made)->add(lines, reason));
    }
    const CliRun json = runCliIn(
        {"--json", "archive", path, "readings", "--since", "2", "--address", "1"}, {"TZ=UTC"});
    QCOMPARE(json.status, 0);
    QCOMPARE(json.out, QString::fromStdString(lines[2] + "\n" + lines[4] + "\n"));
    const CliRun text =
        runCliIn({"archive", path, "readings", "--address", "5"}, {"TZ=Asia/Shanghai"});
    QCOMPARE(text.status, 0);
    QCOMPARE(text.out,
             "2027-01-03T18:00:00.000+08:00  st  address 5  ok  count 2  tips 2  seq 2\n"
             "2027-01-03T18:00:00.000+08:00  st  address 5  ok  count 4  tips 4  seq 4\n");

    // Read-only: a missing file is not made, and what is not an archive is said with status 2.
    const CliRun missing = runCli(ZR_CLI_PATH, {"archive", dir.filePath("none.db"), "readings"});
    QCOMPARE(missing.status, 2);
    QVERIFY(!QFile::exists(dir.filePath("none.db")));
    const CliRun noBy = runCli(ZR_CLI_PATH, {"archive", path, "totals"});
    QCOMPARE(noBy.status, 2);
    QVERIFY2(noBy.err.contains("give --by hour or --by day"), qPrintable(noBy.err));
}

QTEST_GUILESS_MAIN(TstCliArchive)
#include "tst_cli_archive.moc"
