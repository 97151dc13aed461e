// calibrate against the simulator playing a gauge with a known error curve. The intensities
// are scaled up (300 to 2400 mm/min) so that four pours of 50 tips take seconds: the tips'
// timing does not depend on the funnel, and the arithmetic does not depend on the scale.
#include "core/production/intensity_calibration.h"
#include "tests/cli/bench_rig.h"
#include "tests/support/pty_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {
// 314.16 mL through 200 mm is 50.0001 tips. The simulator counts lround(50 * (1 + e)), so a
// point's error is the curve's within half a tip: 1 % of 50.
const QStringList kIntensities{"300", "600", "1200", "2400"};
const double kCurveErrors[] = {6, 2, 0, -5};
// 53 tips: +6.000 %, beyond 4 %. 48 tips are -4.0002 %, shown (and decided) as -4.000 %:
// within ±4 %, so that a reader of the record finds the verdict it states.
const bool kPasses[] = {false, true, true, true};
constexpr double kTipRounding = 100.0 * 0.5 / 50.0;

QStringList gaugeArgs() {
    // The simulator's settling time stays above the tool's (0.5 s) and its poll.
    return {"--pour",        "314.16",
            "--rate",        kIntensities.join(','),
            "--error-curve", "300:+6,600:+2,1200:0,2400:-5",
            "--settle",      "1.2"};
}
QStringList cliArgs(const BenchRig& bench) {
    return {"calibrate",
            "--intensities",
            kIntensities.join(','),
            "--volume",
            "314.16",
            "--settle",
            "0.5",
            "--no-prompt",
            "--report",
            bench.file("cal.csv"),
            "--certificate-data",
            bench.file("cal.json"),
            "--operator",
            "王工",
            "--station",
            "Lab 3"};
}
QJsonObject readJson(const QString& path) {
    return QJsonDocument::fromJson(fileBytes(path)).object();
}
} // namespace

class TstCliCalibrate : public QObject {
    Q_OBJECT
private slots:
    void recoversTheGaugesCurve() {
        BenchRig bench;
        QVERIFY(bench.plug(gaugeArgs()));
        QVERIFY(bench.startCli(cliArgs(bench)));
        const CliRun run = bench.finish(60000);
        QVERIFY(bench.unplug());
        // 6 % is beyond the 4 % limit.
        QVERIFY2(run.status == 1, qPrintable(run.err));
        QVERIFY2(run.out.endsWith("\nFAIL\n"), qPrintable(run.out));
        QVERIFY2(run.err.contains("pour 314.16 mL at 9424.778 mL/min (300 mm/min)"),
                 qPrintable(run.err));

        const QJsonObject data = readJson(bench.file("cal.json"));
        QCOMPARE(data["format"].toString(), QStringLiteral("zr4620d-calibration"));
        QCOMPARE(data["complete"].toBool(), true);
        QCOMPARE(data["verdict"].toString(), QStringLiteral("FAIL"));
        QCOMPARE(data["operator"].toString(), QStringLiteral("王工"));
        QCOMPARE(data["station"].toString(), QStringLiteral("Lab 3"));
        QCOMPARE(data["gauge"].toObject()["address"].toInt(), 1);
        QCOMPARE(data["gauge"].toObject()["coefficient"].toInt(), 500);
        const QJsonArray points = data["points"].toArray();
        QCOMPARE(points.size(), 4);
        std::vector<CurvePoint> truth;
        for (int i = 0; i < 4; ++i) {
            const QJsonObject p = points[i].toObject();
            QCOMPARE(p["intensity_mm_min"].toDouble(), kIntensities[i].toDouble());
            QCOMPARE(p["expected_tips"].toDouble(), 50.0);
            // The flow poured is the reference intensity's through the funnel, whatever the
            // tips showed: 300 mm/min through 200 mm is 9424.778 mL/min.
            QCOMPARE(
                p["flow_ml_min"].toDouble(),
                std::round(referenceFlowMlPerMin(kIntensities[i].toDouble(), Funnel{}) * 1000) /
                    1000);
            const double error = p["error_pct"].toDouble();
            QVERIFY2(std::fabs(error - kCurveErrors[i]) <= kTipRounding + 1e-9,
                     qPrintable(QString::number(error)));
            QCOMPARE(p["pass"].toBool(), kPasses[i]);
            // The tips come faster by the gauge's error; polls 200 ms apart blur it.
            const double measured = p["measured_intensity_mm_min"].toDouble();
            const double shown = kIntensities[i].toDouble() * (1 + error / 100);
            if (i == 0)
                QVERIFY2(std::fabs(measured - shown) < 0.15 * shown,
                         qPrintable(QString::number(measured)));
            truth.push_back({kIntensities[i].toDouble(), kCurveErrors[i]});
        }
        // The fitted curve against the curve fitted to the gauge's exact errors: within the
        // tips' rounding at every point.
        const QJsonObject curve = data["curve"].toObject();
        QCOMPARE(curve["form"].toString(), QStringLiteral("power law"));
        const auto exact = fitErrorCurve(truth);
        QVERIFY(exact);
        const double c = curve["c"].toDouble(), b = curve["b"].toDouble();
        for (const CurvePoint& p : truth) {
            const double fitted = (c * std::pow(p.intensityMmPerMin, b) - 1) * 100;
            QVERIFY2(std::fabs(fitted - curveErrorPercent(*exact, p.intensityMmPerMin)) <
                         kTipRounding,
                     qPrintable(QString::number(fitted)));
        }
        QCOMPARE(curve["residuals_pct"].toArray().size(), 4);
        QCOMPARE(curve["fitted"].toArray().size(), 3);

        QString problem;
        const auto rows = reportRows(fileBytes(bench.file("cal.csv")), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 5);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rows[i]["command"], QStringLiteral("calibrate"));
            QCOMPARE(rows[i]["sequence"], QString::number(i + 1) + "/4");
            QCOMPARE(rows[i]["reference_mm_min"], kIntensities[i]);
            QCOMPARE(rows[i]["error_pct"].toDouble(), points[i].toObject()["error_pct"].toDouble());
        }
        QCOMPARE(rows[4]["sequence"], QStringLiteral("curve"));
        QCOMPARE(rows[4]["result"], QStringLiteral("FAIL"));
        QCOMPARE(rows[4]["curve_alpha"].toDouble(), curve["alpha"].toDouble());
        QCOMPARE(rows[4]["curve_beta"].toDouble(), curve["beta"].toDouble());
    }

    void ctrlCKeepsThePointsDone() {
        BenchRig bench;
        QVERIFY(bench.plug(gaugeArgs()));
        QVERIFY(bench.startCli(cliArgs(bench)));
        // Into the third point's pour.
        QVERIFY2(bench.waitErr("point 3 of 4", 1, 30000), qPrintable(bench.err()));
        bench.stopCli(SIGINT);
        const CliRun run = bench.finish(10000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 130, qPrintable(run.err));
        QVERIFY2(run.err.contains("2 of 4 points done, kept; the run is marked incomplete"),
                 qPrintable(run.err));
        QString problem;
        const auto rows = reportRows(fileBytes(bench.file("cal.csv")), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0]["sequence"], QStringLiteral("1/4"));
        QCOMPARE(rows[1]["sequence"], QStringLiteral("2/4"));
        QCOMPARE(rows[2]["result"], QStringLiteral("INCOMPLETE"));
        QVERIFY(rows[2]["curve_alpha"].isEmpty());
        const QJsonObject data = readJson(bench.file("cal.json"));
        QCOMPARE(data["complete"].toBool(), false);
        QCOMPARE(data["verdict"].toString(), QStringLiteral("INCOMPLETE"));
        QCOMPARE(data["points"].toArray().size(), 2);
        QVERIFY(data["curve"].isNull());
        QCOMPARE(data["curve_note"].toString(), QStringLiteral("fewer than three points: no fit"));
        // A run cut short is a record, whatever else it has.
        const QJsonObject document = data["document"].toObject();
        QCOMPARE(document["kind"].toString(), QStringLiteral("record"));
        QVERIFY(document["number"].isNull());
        QVERIFY(document["missing"].toArray().contains(QStringLiteral("incomplete run")));
    }

    void badInput_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const QStringList i{"--intensities", "0.5,1,2,4"};
        const QStringList v{"--volume", "314.16"};
        QTest::newRow("intensities out of order")
            << QStringList{"--intensities", "1,0.5,2"} + v << "intensities rise";
        QTest::newRow("an intensity twice")
            << QStringList{"--intensities", "1,2,2"} + v << "intensities rise";
        QTest::newRow("intensity 0")
            << QStringList{"--intensities", "0,1,2"} + v << "0: an intensity is above 0";
        QTest::newRow("negative intensity")
            << QStringList{"--intensities=-1,1,2"} + v << "-1: an intensity is above 0";
        QTest::newRow("no intensity") << QStringList{"--intensities", ""} + v << "--intensities";
        QStringList many;
        for (int n = 1; n <= 101; ++n)
            many << QString::number(n);
        QTest::newRow("101 intensities")
            << QStringList{"--intensities", many.join(',')} + v << "at most 100 intensities";
        QTest::newRow("an unknown funnel")
            << i + v + QStringList{"--funnel-mm", "150"} << "not a known funnel";
        QTest::newRow("a volume too small for one tip")
            << i + QStringList{"--volume", "5"} << "too small for one tip";
        QTest::newRow("no volume") << i << "--volume";
        QTest::newRow("volume 0") << i + QStringList{"--volume", "0"}
                                  << "--volume 0: a volume is a number of mL above 0";
        QTest::newRow("limit 0") << i + v + QStringList{"--limit", "0"}
                                 << "--limit 0: a limit is above 0";
        QTest::newRow("an empty operator")
            << i + v + QStringList{"--operator", ""} << "an empty value";
        QTest::newRow("certificate data that exists")
            << i + v + QStringList{"--certificate-data", "EXISTING"} << "never written over";
    }
    void badInput() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QTemporaryDir dir;
        const QString report = dir.filePath("report.csv");
        const QString existing = dir.filePath("old.json");
        {
            QFile f(existing);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{}");
        }
        args.replaceInStrings("EXISTING", existing);
        const CliRun run =
            runCli(ZR_CLI_PATH, QStringList{"--port", peer.slavePath(), "calibrate"} + args +
                                    QStringList{"--no-prompt", "--report", report});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(peer.readAll(100).size(), 0);
        QVERIFY(!QFile::exists(report));
        QCOMPARE(fileBytes(existing), QByteArray("{}"));
    }
};

QTEST_GUILESS_MAIN(TstCliCalibrate)
#include "tst_cli_calibrate.moc"
