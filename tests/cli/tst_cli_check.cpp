// zr4620d-cli check against a simulated pour, and the runs' refusals of bad input: a clear
// message, status 2, and nothing sent to the gauge.
#include "tests/cli/bench_rig.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QtTest>

class TstCliCheck : public QObject {
    Q_OBJECT
private slots:
    // 62.83 mL through 200 mm at 0.2 mm is 9.9997 tips; the simulator pours 10 at 40 mm/min,
    // one tip every 300 ms, and a gauge with an error of its own counts more or fewer in the
    // same 3 s: its tips come faster or slower.
    void verdicts_data() {
        QTest::addColumn<QStringList>("gauge");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("before"); // the report's bytes before the run
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("tips");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("reason");
        const QStringList pour{"--pour", "62.83", "--rate", "40"};
        const QByteArray header = QByteArray::fromStdString(reportHeader());
        QTest::newRow("a passing gauge, a new report")
            << pour << QStringList{} << QByteArray() << 0 << 10 << "0.003"
            << "error 0.003 % within ±4 %";
        QTest::newRow("a gauge 10 % low fails")
            << pour + QStringList{"--error", "-10"} << QStringList{} << header << 1 << 9 << "-9.997"
            << "error -9.997 % beyond ±4 %";
        QTest::newRow("10 % high passes a 12 % limit")
            << pour + QStringList{"--error", "10"} << QStringList{"--limit", "12"} << header << 0
            << 11 << "10.003"
            << "error 10.003 % within ±12 %";
        // The count runs 65530 ... 65534, 0 ... 4; after a row cut short by a kill, the new
        // row starts on a line of its own.
        QTest::newRow("the count wraps from 65534 to 0")
            << pour + QStringList{"--count", "65530"} << QStringList{} << header + "2026-01-0" << 0
            << 10 << "0.003"
            << "error 0.003 % within ±4 %";
    }
    void verdicts() {
        QFETCH(QStringList, gauge);
        QFETCH(QStringList, args);
        QFETCH(QByteArray, before);
        QFETCH(int, status);
        QFETCH(int, tips);
        QFETCH(QString, error);
        QFETCH(QString, reason);
        BenchRig bench;
        const QString report = bench.file("check.csv");
        if (!before.isEmpty()) {
            QFile f(report);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        QVERIFY(bench.plug(gauge));
        QVERIFY(bench.startCli(
            QStringList{"check", "--volume", "62.83", "--settle", "1", "--report", report} + args));
        const CliRun run = bench.finish(20000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == status, qPrintable(run.err));
        const QString sign = error.startsWith('-') ? "" : "+";
        const QString head = "expected tips 10.000 (6.283 mL a tip)\nmeasured tips " +
                             QString::number(tips) + "\nerror " + sign + error + " %";
        QVERIFY2(run.out.startsWith(head), qPrintable(run.out));
        QVERIFY2(run.out.endsWith(status == 0 ? "\nPASS\n" : "\nFAIL\n"), qPrintable(run.out));
        QVERIFY2(run.err.contains("pour 62.83 mL now"), qPrintable(run.err));
        // Not a terminal: progress as plain lines, never carriage returns.
        QVERIFY2(run.err.contains(" mm/min\n") && !run.err.contains('\r'), qPrintable(run.err));

        QByteArray bytes = fileBytes(report);
        const bool cut = before.size() > 0 && !before.endsWith('\n');
        if (cut) {
            // The cut row stays alone on its line, the new row follows whole.
            QVERIFY2(bytes.startsWith(before + "\n"), bytes.constData());
            bytes.remove(qsizetype(reportHeader().size()),
                         before.size() + 1 - qsizetype(reportHeader().size()));
        }
        QString problem;
        const auto rows = reportRows(bytes, problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 1);
        const auto& row = rows[0];
        QCOMPARE(row["command"], QStringLiteral("check"));
        QCOMPARE(row["volume_ml"], QStringLiteral("62.83"));
        QCOMPARE(row["diameter_mm"], QStringLiteral("200"));
        QCOMPARE(row["resolution_mm"], QStringLiteral("0.2"));
        QCOMPARE(row["expected_tips"], QStringLiteral("10.000"));
        QCOMPARE(row["measured_tips"], QString::number(tips));
        QCOMPARE(row["error_pct"], error);
        QCOMPARE(row["result"], status == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        QCOMPARE(row["reason"], reason);
        // 40 mm/min times the gauge's error, measured between polls 200 ms apart over 2.4 to
        // 3 s of tips.
        const double intensity = row["intensity_mm_min"].toDouble();
        const double shown = 40.0 * tips / 10;
        QVERIFY2(intensity > shown * 0.85 && intensity < shown * 1.15,
                 qPrintable(row["intensity_mm_min"]));
        QVERIFY(row["sequence"].isEmpty() && row["new_address"].isEmpty());
    }

    // A gauge that resets mid-pour: its count goes from 103 back to 0 and on. That is no
    // wrap of 65,000 tips: the check fails and says why.
    void aResetMidPourFailsTheCheck() {
        BenchRig bench;
        const QString report = bench.file("check.csv");
        QVERIFY(bench.plug(
            {"--pour", "62.83", "--rate", "40", "--count", "100", "--reset-after", "3"}));
        QVERIFY(
            bench.startCli({"check", "--volume", "62.83", "--settle", "1", "--report", report}));
        const CliRun run = bench.finish(20000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 1, qPrintable(run.err));
        // Polls 200 ms apart, tips 300 ms apart: the last count seen before the reset is 101 to
        // 103, the first after it 0 or 1.
        const QRegularExpression back(QStringLiteral("stepped back from 10[1-3] to [01] during"));
        QVERIFY2(run.err.contains(back), qPrintable(run.err));
        QVERIFY2(run.out.isEmpty(), qPrintable(run.out));
        QString problem;
        const auto rows = reportRows(fileBytes(report), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0]["result"], QStringLiteral("FAIL"));
        QVERIFY(rows[0]["measured_tips"].isEmpty());
        QVERIFY2(rows[0]["reason"].contains(back), qPrintable(rows[0]["reason"]));
    }

    // The settling time counts from the last tip: before the first one the check waits for
    // the pour however long it takes, until it is stopped.
    void waitsForTheFirstTip() {
        BenchRig bench;
        QVERIFY(bench.plug({"--count", "7"}));
        QVERIFY(bench.startCli({"check", "--volume", "62.83", "--settle", "0.2"}));
        QVERIFY2(bench.waitErr("pour 62.83 mL now", 1), qPrintable(bench.err()));
        // Ten settling times without a tip, and the check still waits.
        QVERIFY2(!bench.cli().waitForFinished(2000), qPrintable(bench.err()));
        bench.stopCli(SIGTERM);
        const CliRun run = bench.finish();
        QVERIFY(bench.unplug());
        QCOMPARE(run.status, 130);
        QVERIFY2(run.err.contains("interrupted after 0 tip(s); no verdict, no report row"),
                 qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("report"); // what stands at the report's path first
        QTest::addColumn<QString>("says");
        const QStringList batch{"batch", "--addresses", "2-21"};
        QTest::newRow("volume 0") << QStringList{"check", "--volume", "0"} << ""
                                  << "--volume 0: a volume is a number of mL above 0";
        QTest::newRow("volume -5") << QStringList{"check", "--volume=-5"} << ""
                                   << "--volume -5: a volume";
        QTest::newRow("volume as text") << QStringList{"check", "--volume", "lots"} << ""
                                        << "--volume lots: a volume";
        QTest::newRow("diameter as text")
            << QStringList{"check", "--volume", "100", "--diameter", "20cm"} << ""
            << "--diameter 20cm: a diameter";
        QTest::newRow("settle 0") << QStringList{"check", "--volume", "100", "--settle", "0"} << ""
                                  << "--settle 0: a settling time";
        QTest::newRow("no volume") << QStringList{"check"} << ""
                                   << "--volume";
        QTest::newRow("addresses 40-50") << QStringList{"batch", "--addresses", "40-50"} << ""
                                         << "--addresses 40-50: addresses are 1 to 35";
        QTest::newRow("coefficient as text") << batch + QStringList{"--coefficient", "x"} << ""
                                             << "--coefficient x: a coefficient is 0 to 65535";
        QTest::newRow("batch without a report") << batch << "none"
                                                << "--report";
        QTest::newRow("check, a report with other columns")
            << QStringList{"check", "--volume", "100"} << "other"
            << "its first line is not this report's header (other columns)";
        QTest::newRow("batch, a report with other columns")
            << batch << "other"
            << "its first line is not this report's header";
        QTest::newRow("a report that is a symbolic link") << batch << "link"
                                                          << "a symbolic link; refused";
        QTest::newRow("a report that is a directory") << batch << "dir"
                                                      << "Is a directory";
    }
    void badInput() {
        QFETCH(QStringList, args);
        QFETCH(QString, report);
        QFETCH(QString, says);
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QTemporaryDir dir;
        const QString path = dir.filePath("report.csv");
        const QString target = dir.filePath("elsewhere.csv");
        const QByteArray other = "date,rain\n2026-01-01,3\n";
        if (report == "other" || report == "link") {
            QFile f(report == "other" ? path : target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(other);
        }
        if (report == "link")
            QVERIFY(QFile::link(target, path));
        if (report == "dir")
            QVERIFY(QDir().mkdir(path));
        const QStringList reportArgs =
            report == "none" ? QStringList{} : QStringList{"--report", path};
        const CliRun run =
            runCli(ZR_CLI_PATH, QStringList{"--port", peer.slavePath()} + args + reportArgs);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(peer.readAll(100).size(), 0);
        if (report == "other" || report == "link")
            QCOMPARE(fileBytes(report == "other" ? path : target), other);
        if (report.isEmpty() || report == "none")
            QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TstCliCheck)
#include "tst_cli_check.moc"
