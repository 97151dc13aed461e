// zr4620d-cli batch on a bench of simulated gauges plugged in one after another behind one
// COMn link, each at the factory's address 1 unless said otherwise.
#include "tests/cli/bench_rig.h"

#include <QRegularExpression>
#include <QtTest>

class TstCliBatch : public QObject {
    Q_OBJECT

    // Plugs the nth gauge in when asked, waits until the batch asks to unplug it, unplugs it.
    static bool serve(BenchRig& bench, const QStringList& gauge, int nth) {
        if (!bench.waitErr("plug in the next gauge", nth) || !bench.plug(gauge))
            return false;
        const bool dealt = bench.waitErr("unplug it", nth);
        return bench.unplug() && dealt;
    }

private slots:
    // The second gauge keeps its coefficient: it fails, and the third gets its address.
    // Ctrl-C while the fourth is awaited ends the run with what was done.
    void threeGaugesOneFailingThenCtrlC() {
        BenchRig bench;
        const QString report = bench.file("batch.csv");
        QVERIFY(bench.plug({"--count", "30"}));
        QVERIFY(bench.startCli({"batch", "--addresses", "2-4", "--coefficient", "640", "--clear",
                                "--report", report}));
        QVERIFY2(bench.waitErr("unplug it", 1), qPrintable(bench.err()));
        QVERIFY(bench.unplug());
        QVERIFY2(serve(bench, {"--ignore-coefficient"}, 2), qPrintable(bench.err()));
        QVERIFY2(serve(bench, {"--address", "9", "--baud", "9600", "--count", "12"}, 3),
                 qPrintable(bench.err()));
        QVERIFY2(bench.waitErr("plug in the next gauge (it gets address 4)", 1),
                 qPrintable(bench.err()));
        bench.stopCli(SIGINT);
        const CliRun run = bench.finish();
        QCOMPARE(run.status, 130);
        QCOMPARE(run.out,
                 QStringLiteral("gauge 1: address 1 -> 2 at 19200 baud: PASS\n"
                                "gauge 2: address 1 -> 3 at 19200 baud: FAIL (coefficient: wrote "
                                "640 but the coefficient reads 500)\n"
                                "gauge 3: address 9 -> 3 at 9600 baud: PASS\n"));
        QVERIFY2(run.err.contains("interrupted: 2 passed, 1 failed; addresses not used: 4"),
                 qPrintable(run.err));

        QString problem;
        const auto rows = reportRows(fileBytes(report), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 3);
        const QRegularExpression isoTime(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
        // sequence, found address, found baud, new address, coefficient, cleared, result
        const QList<QStringList> expected{
            {"1", "1", "19200", "2", "640", "yes", "PASS", ""},
            {"2", "1", "19200", "3", "", "", "FAIL",
             "coefficient: wrote 640 but the coefficient reads 500"},
            {"3", "9", "9600", "3", "640", "yes", "PASS", ""},
        };
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const auto& row = rows[i];
            QVERIFY2(isoTime.match(row["time"]).hasMatch(), qPrintable(row["time"]));
            QCOMPARE(row["command"], QStringLiteral("batch"));
            QCOMPARE(row["port"], bench.link());
            QCOMPARE(row["baud"], expected[i][2]);
            const QStringList got{row["sequence"],    row["found_address"], row["found_baud"],
                                  row["new_address"], row["coefficient"],   row["cleared"],
                                  row["result"],      row["reason"]};
            QCOMPARE(got, expected[i]);
            QVERIFY(row["volume_ml"].isEmpty() && row["error_pct"].isEmpty());
        }
    }

    // A gauge that answers 30 ms late after a quick one: the time-out learned from the first
    // is too short for it, and its late reply to the address read at 19200 is that rate's
    // answer, not the next rate's; once found it is moved and checked.
    void aSlowGaugeAfterAQuickOneIsFoundAtItsRate() {
        BenchRig bench;
        QVERIFY(bench.plug({}));
        const QString report = bench.file("slow.csv");
        QVERIFY(bench.startCli(
            {"--timeout", "auto", "batch", "--addresses", "2-3", "--report", report}));
        QVERIFY2(bench.waitErr("unplug it", 1), qPrintable(bench.err()));
        QVERIFY(bench.unplug());
        QVERIFY2(bench.waitErr("plug in the next gauge", 2), qPrintable(bench.err()));
        QVERIFY(bench.plug({"--reply-delay", "30"}));
        const CliRun run = bench.finish(30000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("gauge 1: address 1 -> 2 at 19200 baud: PASS\n"
                                         "gauge 2: address 1 -> 3 at 19200 baud: PASS\n"));
        QString problem;
        const auto rows = reportRows(fileBytes(report), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1]["found_baud"], QStringLiteral("19200"));
        QCOMPARE(rows[1]["result"], QStringLiteral("PASS"));
    }

    // The run ends right after the last address is used: no "unplug it", status 0; a new
    // report with --bom starts with the mark.
    void endsWhenTheListIsUsed() {
        BenchRig bench;
        const QString report = bench.file("bom.csv");
        QVERIFY(bench.plug({}));
        QVERIFY(bench.startCli({"batch", "--addresses", "5", "--report", report, "--bom"}));
        const CliRun run = bench.finish();
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("gauge 1: address 1 -> 5 at 19200 baud: PASS\n"));
        QVERIFY2(!run.err.contains("unplug it"), qPrintable(run.err));
        QVERIFY2(run.err.contains("batch done: 1 passed, 0 failed; every address used"),
                 qPrintable(run.err));
        const QByteArray bytes = fileBytes(report);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF" + QByteArray::fromStdString(reportHeader())));
        QString problem;
        const auto rows = reportRows(bytes, problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["new_address"], QStringLiteral("5"));
        QVERIFY(rows[0]["coefficient"].isEmpty() && rows[0]["cleared"].isEmpty());
    }

    // The list used up with one gauge failed on the way: not a success (status 1), and the
    // failed gauge's row is in the report beside the passed one.
    void mixedResultsEndWithStatus1() {
        BenchRig bench;
        const QString report = bench.file("mixed.csv");
        QVERIFY(bench.plug({"--ignore-coefficient"}));
        QVERIFY(bench.startCli(
            {"batch", "--addresses", "6", "--coefficient", "640", "--report", report}));
        QVERIFY2(bench.waitErr("unplug it", 1), qPrintable(bench.err()));
        QVERIFY(bench.unplug());
        QVERIFY2(bench.waitErr("plug in the next gauge (it gets address 6)", 2),
                 qPrintable(bench.err()));
        QVERIFY(bench.plug({}));
        const CliRun run = bench.finish(20000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 1,
                 qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.err.contains("batch done: 1 passed, 1 failed; every address used"),
                 qPrintable(run.err));
        QString problem;
        const auto rows = reportRows(fileBytes(report), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["result"], QStringLiteral("FAIL"));
        QCOMPARE(rows[1]["result"], QStringLiteral("PASS"));
        QCOMPARE(rows[1]["new_address"], QStringLiteral("6"));
    }

    // SIGKILL while the first gauge is being unplugged, onto a report with a row from
    // before: the header once, the old row and the new one whole.
    void killedMidRunLeavesWholeRows() {
        BenchRig bench;
        const QString report = bench.file("killed.csv");
        {
            QFile f(report);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(
                reportHeader() + reportLine({{"command", "check"}, {"result", "PASS"}})));
        }
        QVERIFY(bench.plug({}));
        QVERIFY(bench.startCli({"batch", "--addresses", "2,3", "--report", report}));
        QVERIFY2(bench.waitErr("unplug it", 1), qPrintable(bench.err()));
        bench.stopCli(SIGKILL);
        bench.finish();
        QVERIFY(bench.unplug());
        QString problem;
        const auto rows = reportRows(fileBytes(report), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0]["command"], QStringLiteral("check"));
        QCOMPARE(rows[1]["command"], QStringLiteral("batch"));
        QCOMPARE(rows[1]["new_address"], QStringLiteral("2"));
        QCOMPARE(rows[1]["result"], QStringLiteral("PASS"));
    }
};

QTEST_GUILESS_MAIN(TstCliBatch)
#include "tst_cli_batch.moc"
