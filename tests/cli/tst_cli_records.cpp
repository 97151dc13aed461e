// What zr4620d-cli leaves on disk when the disk, or the path, is against it: the batch and
// check reports and the --log file, under the fault shim (a full disk, a disk filling
// mid-run, a failing sync), /dev/full, a FIFO and a planted link. By guarantee: refused
// before anything is sent; a row the disk cuts short is taken back and said once; the
// status never says success for a record that is not whole.
#include "core/session/exchange_record.h"
#include "tests/cli/bench_rig.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QtTest>

#include <sys/stat.h>

namespace {
const QByteArray kReportHeader = QByteArray::fromStdString(reportHeader());
const QByteArray kLogHeader = QByteArray::fromStdString(exchangeLogHeader());

// The CLI with the shim's faults on the one file given (none when faults is empty).
void underShim(BenchRig& bench, const QString& file, const QStringList& faults) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C");
    if (!faults.isEmpty()) {
        env.insert("LD_PRELOAD", ZR_FAULT_SHIM);
        env.insert("ASAN_OPTIONS", "verify_asan_link_order=0:detect_leaks=0");
        env.insert("ZR_FAULT_PATH", file);
        for (const QString& f : faults)
            env.insert(f.section('=', 0, 0), f.section('=', 1));
    }
    bench.cli().setProcessEnvironment(env);
}

// The command of a row: where its record goes.
QStringList commandFor(const QString& command, const QString& file) {
    if (command == "batch")
        return {"batch", "--addresses", "5,6", "--report", file};
    if (command == "check")
        return {"check", "--volume", "62.83", "--settle", "1", "--report", file};
    return {"--log", file, "read"};
}

// Every line of an exchange log whole: the header first, eight fields a line, a final
// line feed.
QString logProblem(const QByteArray& bytes) {
    const CsvRows csv = readCsv(bytes);
    if (!bytes.startsWith(kLogHeader) || !csv.wellFormed || !csv.endsWithLineBreak)
        return "not a whole log:\n" + QString::fromUtf8(bytes);
    for (const QStringList& row : csv.rows)
        if (row.size() != 8)
            return "a cut line: " + row.join(',');
    return {};
}
} // namespace

class TstCliRecords : public QObject {
    Q_OBJECT

private slots:
    // A record that cannot be started stops the command with status 2 before the gauge is
    // asked anything, and whatever the path named is left as it was.
    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QString>("command"); // batch, check or log
        QTest::addColumn<QString>("kind");    // full, sync, fifo, link, or a path
        QTest::addColumn<QString>("reason");
        QTest::newRow("batch report, disk already full") << "batch"
                                                         << "full"
                                                         << "No space left on device";
        QTest::newRow("batch report, sync fails") << "batch"
                                                  << "sync"
                                                  << "Input/output error";
        QTest::newRow("batch report, FIFO") << "batch"
                                            << "fifo"
                                            << "a FIFO; refused";
        QTest::newRow("check report, planted link") << "check"
                                                    << "link"
                                                    << "a symbolic link; refused";
        QTest::newRow("--log, disk already full") << "log"
                                                  << "full"
                                                  << "No space left on device";
        QTest::newRow("--log /dev/full") << "log"
                                         << "/dev/full"
                                         << "not a regular file; refused";
        QTest::newRow("--log FIFO without a reader") << "log"
                                                     << "fifo"
                                                     << "a FIFO; refused";
        QTest::newRow("--log, planted link") << "log"
                                             << "link"
                                             << "a symbolic link; refused";
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        if (kind.startsWith('/') && !QFile::exists(kind))
            QSKIP("no such device here");
        BenchRig bench;
        QString file = bench.file(command == "log" ? "exchanges.csv" : "report.csv");
        const QString victim = bench.file("victim.txt");
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep\n");
        }
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        else if (kind == "link")
            QVERIFY(QFile::link(victim, file));
        else if (kind.startsWith('/'))
            file = kind;
        underShim(bench, file,
                  kind == "full"   ? QStringList{"ZR_FAULT_WRITE=ENOSPC"}
                  : kind == "sync" ? QStringList{"ZR_FAULT_FSYNC=EIO"}
                                   : QStringList{});
        QVERIFY(bench.plug({}));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(bench.startCli(commandFor(command, file)));
        const CliRun run = bench.finish(10000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 2, qPrintable(QString::number(run.status) + ": " + run.err));
        QVERIFY(clock.elapsed() < 8000);
        QVERIFY2(run.err.contains(file + ": " + reason), qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QVERIFY2(!run.err.contains("plug in") && !run.err.contains("pour"), qPrintable(run.err));
        QCOMPARE(fileBytes(victim), QByteArray("keep\n"));
        if (kind == "full" || kind == "sync")
            QCOMPARE(fileBytes(file), QByteArray()); // a header cut short is taken back
    }

    // The disk fills within a row: the row is taken back to the last whole one, the reason
    // is said once, and the status tells it: a batch stops (its help says so), a check
    // fails, a one-shot read ends with 5.
    void aRowTheDiskCutsShortIsTakenBack_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("room"); // bytes after the header
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("out");
        QTest::newRow("batch: the first row")
            << "batch" << 30 << 1 << "writing failed: No space left on device; the batch stops"
            << "gauge 1: address 1 -> 5 at 19200 baud: PASS\n";
        QTest::newRow("check: the run's row")
            << "check" << 30 << 1 << "writing failed: No space left on device"
            << "PASS\n";
        // The request's line goes, the reply's is cut: the reading is shown all the same.
        QTest::newRow("read --log: the reply's line")
            << "log" << 100 << 5 << "writing failed: No space left on device; logging stopped"
            << "rain count 30";
    }
    void aRowTheDiskCutsShortIsTakenBack() {
        QFETCH(QString, command);
        QFETCH(int, room);
        QFETCH(int, status);
        QFETCH(QString, said);
        QFETCH(QString, out);
        BenchRig bench;
        const QString file = bench.file(command == "log" ? "exchanges.csv" : "report.csv");
        const QByteArray header = command == "log" ? kLogHeader : kReportHeader;
        underShim(bench, file, {"ZR_FAULT_WRITE=ENOSPC:" + QString::number(header.size() + room)});
        QVERIFY(bench.plug(command == "check" ? QStringList{"--pour", "62.83", "--rate", "40"}
                                              : QStringList{"--count", "30"}));
        QVERIFY(bench.startCli(commandFor(command, file)));
        const CliRun run = bench.finish(30000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + ": " + run.err));
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
        QCOMPARE(run.err.count(said), 1);
        QVERIFY2(!run.err.contains("unplug it"), qPrintable(run.err));
        const QByteArray bytes = fileBytes(file);
        if (command == "log") {
            const QString problem = logProblem(bytes);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QCOMPARE(readCsv(bytes).rows.size(), 2); // the header and the request
        } else {
            QCOMPARE(bytes, header);
        }
    }

    // read --watch while the disk fills: told once, the readings go on on stdout, the log
    // ends with a whole line, and Ctrl-C ends the run as always.
    void aDiskFillingDuringWatch() {
        BenchRig bench;
        const QString file = bench.file("exchanges.csv");
        underShim(bench, file,
                  {"ZR_FAULT_WRITE=ENOSPC:" + QString::number(kLogHeader.size() + 700)});
        QVERIFY(bench.plug({"--count", "30"}));
        QVERIFY(bench.startCli({"--log", file, "read", "--watch", "50"}));
        QVERIFY2(bench.waitErr("logging stopped", 1, 20000), qPrintable(bench.err()));
        const qsizetype linesWhenStopped = fileBytes(file).count('\n');
        // The readings go on: three more after the failure.
        QVERIFY(bench.waitOut("rain count 30", int(bench.out().count("rain count 30")) + 3));
        bench.stopCli(SIGINT);
        const CliRun run = bench.finish(10000);
        QVERIFY(bench.unplug());
        QCOMPARE(run.status, 130);
        QCOMPARE(run.err.count("--log " + file + ": writing failed: No space left on device"), 1);
        QCOMPARE(run.err.count("--log "), 1); // and nothing more about the log after that
        const QByteArray bytes = fileBytes(file);
        const QString problem = logProblem(bytes);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(bytes.count('\n'), linesWhenStopped); // nothing after the failure
        QVERIFY(bytes.count('\n') >= 3);
    }

    // What the batch does at a row it cannot write is what its help says.
    void batchHelpSaysItStops() {
        const CliRun run = runCli(ZR_CLI_PATH, {"batch", "--help"});
        QCOMPARE(run.status, 0);
        QVERIFY2(QString(run.out).simplified().contains(
                     "the batch stops, status 1, at a row the disk does not take"),
                 qPrintable(run.out));
    }

    // The control: the same runs on a disk with room write whole records, status 0.
    void aDiskWithRoomTakesEveryRow() {
        BenchRig bench;
        const QString file = bench.file("exchanges.csv");
        QVERIFY(bench.plug({"--count", "30"}));
        QVERIFY(bench.startCli(commandFor("log", file)));
        const CliRun run = bench.finish(10000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QByteArray bytes = fileBytes(file);
        QVERIFY2(logProblem(bytes).isEmpty(), bytes.constData());
        QCOMPARE(readCsv(bytes).rows.size(), 3); // header, request, reply
    }
};

QTEST_GUILESS_MAIN(TstCliRecords)
#include "tst_cli_records.moc"
