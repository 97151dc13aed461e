// The gauge's own curve applied in the field, end to end: calibrate measures the simulator's
// error curve, the simulator then plays storms tipped by that curve, and monitor --correction
// reads them; the corrected rain is held against the true rain the simulator wrote. The
// intensities are scaled up (150 to 2400 mm/min) so that a storm falls in seconds.
#include "tests/cli/bench_rig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cmath>

namespace {
// Over-reads light rain, under-reads heavy rain, as a tipping bucket does.
const QString kErrorCurve = "300:+8,600:+2,1200:-3,2400:-9";

QJsonObject record(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// The true rain at the storm's end, from the simulator's --truth rows.
double trueRain(const QString& path, double endSeconds) {
    const QList<QByteArray> rows = fileBytes(path).split('\n');
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const QList<QByteArray> cells = it->split(',');
        if (cells.size() == 2 && cells[0] != "seconds" && cells[0].toDouble() >= endSeconds)
            return cells[1].toDouble();
    }
    return -1;
}
} // namespace

class TstCliCorrection : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stormsAgainstTheTruth_data();
    void stormsAgainstTheTruth();
    void refusedCurves_data();
    void refusedCurves();

private:
    QTemporaryDir m_dir;
    QString m_certificate;
};

// One calibration for every storm: four pours of 100 tips.
void TstCliCorrection::initTestCase() {
    QVERIFY(m_dir.isValid());
    m_certificate = m_dir.filePath("cal.json");
    BenchRig bench;
    QVERIFY(bench.plug({"--pour", "628.32", "--rate", "300,600,1200,2400", "--error-curve",
                        kErrorCurve, "--settle", "1.2"}));
    QVERIFY(bench.startCli({"calibrate", "--intensities", "300,600,1200,2400", "--volume", "628.32",
                            "--settle", "0.5", "--no-prompt", "--report", m_dir.filePath("cal.csv"),
                            "--certificate-data", m_certificate}));
    const CliRun run = bench.finish(90000);
    QVERIFY(bench.unplug());
    // 8 % and -9 % are beyond the 4 % limit: a FAIL, and still a good curve.
    QVERIFY2(run.status == 1 && run.out.endsWith("\nFAIL\n"), qPrintable(run.err + run.out));
    QVERIFY(QFile::exists(m_certificate));
}

void TstCliCorrection::stormsAgainstTheTruth_data() {
    QTest::addColumn<QString>("storm");
    QTest::addColumn<double>("endSeconds");
    QTest::addColumn<bool>("rawFarOff");  // the raw total more than 5 % from the truth
    QTest::addColumn<bool>("clampedAll"); // every rainy interval beyond the range
    // Beyond the range the correction is the range end's, not the curve's: it must bring the
    // rain nearer the truth, but the ±2 % holds only where the curve was measured.
    QTest::newRow("heavy: 1800 to 2000 mm/min")
        << "0:0,1:0,1.5:1800,7:2000,7.5:0" << 7.5 << true << false;
    QTest::newRow("light: 200 mm/min, below the calibration")
        << "0:0,1:0,1.2:200,8:200,8.2:0" << 8.2 << true << true;
    QTest::newRow("mixed: a shower between two light spells")
        << "0:0,1:0,2:500,4:2200,5:2200,7:400,8:0" << 8.0 << false << false;
}

void TstCliCorrection::stormsAgainstTheTruth() {
    QFETCH(QString, storm);
    QFETCH(double, endSeconds);
    QFETCH(bool, rawFarOff);
    QFETCH(bool, clampedAll);
    BenchRig bench;
    const QString truth = bench.file("truth.csv");
    QVERIFY(bench.plug({"--storm", storm, "--error-curve", kErrorCurve, "--truth", truth}));
    QVERIFY(bench.startCli({"monitor", "--addresses", "1", "--every", "250ms", "--spool",
                            bench.file("spool"), "--correction", "1=" + m_certificate}));
    // The storm is over once its last truth row is written; one more reading after it.
    QTRY_VERIFY_WITH_TIMEOUT(trueRain(truth, endSeconds) >= 0, 30000);
    const int seen = bench.out().count('\n');
    QVERIFY(bench.waitOut("\n", seen + 3, 10000));
    bench.stopCli(SIGTERM);
    const CliRun run = bench.finish(10000);
    QVERIFY(bench.unplug());
    QVERIFY2(run.status == 0, qPrintable(run.err));

    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    QJsonObject last;
    int rainy = 0, clamped = 0;
    for (const QString& line : lines) {
        const QJsonObject r = record(line);
        QVERIFY2(r.contains("rain_mm_corrected") && r.contains("correction"), qPrintable(line));
        if (r["status"].toString() != "ok")
            continue;
        last = r;
        if (r["tips"].toInt() > 0) {
            ++rainy;
            clamped += r["correction_clamped"].toBool() ? 1 : 0;
        }
    }
    const double trueMm = trueRain(truth, endSeconds);
    const double raw = last["rain_mm"].toDouble();
    const double corrected = last["rain_mm_corrected"].toDouble();
    const double rawError = 100 * (raw / trueMm - 1);
    const double correctedError = 100 * (corrected / trueMm - 1);
    qInfo("true %.2f mm, raw %.1f mm (%+.2f %%), corrected %.2f mm (%+.2f %%), %d of %d "
          "rainy readings clamped",
          trueMm, raw, rawError, corrected, correctedError, clamped, rainy);
    QVERIFY(trueMm > 20);
    if (clampedAll)
        QVERIFY2(std::abs(correctedError) < std::abs(rawError),
                 qPrintable(QString::number(correctedError)));
    else
        QVERIFY2(std::abs(correctedError) <= 2, qPrintable(QString::number(correctedError)));
    if (rawFarOff)
        QVERIFY2(std::abs(rawError) > 5, qPrintable(QString::number(rawError)));
    if (clampedAll)
        QCOMPARE(clamped, rainy);
    else
        QVERIFY(clamped < rainy);
}

void TstCliCorrection::refusedCurves_data() {
    QTest::addColumn<QString>("content"); // empty: no such file
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << "{"
                              << "1=@"
                              << "--correction 1=@: not JSON";
    QTest::newRow("beta 0") << "beta0"
                            << "1=@"
                            << "--correction 1=@: beta is not a number above 0";
    QTest::newRow("no such file") << ""
                                  << "1=@"
                                  << "--correction 1=@: cannot be read";
    QTest::newRow("a gauge the monitor does not read")
        << "copy"
        << "5=@"
        << "--correction 5=@: address 5 is not one of --addresses";
    QTest::newRow("one gauge twice") << "copy"
                                     << "1=@,1=@"
                                     << "--correction 1=@: address 1 has a curve already";
    QTest::newRow("no address") << "copy"
                                << "@"
                                << "--correction @: ADDRESS=FILE";
}

void TstCliCorrection::refusedCurves() {
    QFETCH(QString, content);
    QFETCH(QString, argument);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath("cal.json");
    if (content == "copy") {
        QVERIFY(QFile::copy(m_certificate, file));
    } else if (content == "beta0") {
        QJsonObject j = QJsonDocument::fromJson(fileBytes(m_certificate)).object();
        QJsonObject curve = j["curve"].toObject();
        curve["beta"] = 0;
        j["curve"] = curve;
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(j).toJson());
    } else if (!content.isEmpty()) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content.toUtf8());
    }
    BenchRig bench;
    QVERIFY(bench.plug({}));
    QVERIFY(bench.startCli({"monitor", "--addresses", "1", "--spool", bench.file("spool"),
                            "--correction", QString(argument).replace("@", file)}));
    const CliRun run = bench.finish(10000);
    QVERIFY(bench.unplug());
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(QString(message).replace("@", file)), qPrintable(run.err));
    // Refused before the first reading: no record, and no spool.
    QVERIFY(run.out.isEmpty());
    QVERIFY(!QFile::exists(bench.file("spool")));
}

QTEST_GUILESS_MAIN(TstCliCorrection)
#include "tst_cli_correction.moc"
