// The chart's corrected curve beside the raw one, for small logs worked by hand.
#include "core/rain/corrected_level.h"
#include "core/rain/rain_csv.h"
#include "core/rain/rain_view.h"

#include <QtTest>

namespace {
struct Reading {
    qint64 ms;
    quint16 count;
};
} // namespace
Q_DECLARE_METATYPE(QList<Reading>)

class TstCorrectedLevel : public QObject {
    Q_OBJECT
private slots:
    void levels_data();
    void levels();
    void growsWithTheSeries();
    void viewAndExportCarryBoth();
};

void TstCorrectedLevel::levels_data() {
    QTest::addColumn<QList<Reading>>("readings");
    QTest::addColumn<double>("alpha");
    QTest::addColumn<double>("beta");
    QTest::addColumn<double>("maxMmPerMin");
    QTest::addColumn<QList<double>>("levels");
    QTest::addColumn<QList<bool>>("clamped");

    // A tip every 6 s is 2 mm/min. With beta 1 the curve is a plain factor inside its range.
    QTest::newRow("inside the range: alpha times the rain, from the first level")
        << QList<Reading>{{0, 10}, {6000, 11}, {12000, 12}, {18000, 14}} << 2.0 << 1.0 << 100.0
        << QList<double>{2.0, 2.4, 2.8, 3.6} << QList<bool>{false, false, false, false};
    QTest::newRow("no rain, no correction")
        << QList<Reading>{{0, 5}, {6000, 5}, {12000, 5}} << 2.0 << 1.0 << 100.0
        << QList<double>{1.0, 1.0, 1.0} << QList<bool>{false, false, false};
    QTest::newRow("a clear: the counts since, corrected")
        << QList<Reading>{{0, 10}, {6000, 11}, {12000, 2}, {18000, 3}} << 2.0 << 1.0 << 100.0
        << QList<double>{2.0, 2.4, 0.8, 1.2} << QList<bool>{false, false, false, false};
    QTest::newRow("the wrap 65534 -> 0 goes on")
        << QList<Reading>{{0, 65533}, {6000, 65534}, {12000, 0}, {18000, 1}} << 2.0 << 1.0 << 100.0
        << QList<double>{13106.6, 13107.0, 13107.4, 13107.8}
        << QList<bool>{false, false, false, false};
    QTest::newRow("65535 is no reading: the next interval spans it")
        << QList<Reading>{{0, 10}, {6000, 0xFFFF}, {12000, 12}} << 2.0 << 1.0 << 100.0
        << QList<double>{2.0, 2.8} << QList<bool>{false, false};
    // I_ref = I^2: 2 mm/min measured is 4 mm/min, twice the rain. A range that ends at
    // 1 mm/min (measured 1 mm/min, where the curve's ratio is 1) holds that ratio beyond it.
    QTest::newRow("beta 2 inside the range: the curve itself")
        << QList<Reading>{{0, 0}, {6000, 1}, {12000, 2}} << 1.0 << 2.0 << 100.0
        << QList<double>{0.0, 0.4, 0.8} << QList<bool>{false, false, false};
    QTest::newRow("beyond the range: its end's ratio, flagged")
        << QList<Reading>{{0, 0}, {6000, 1}, {12000, 2}} << 1.0 << 2.0 << 1.0
        << QList<double>{0.0, 0.2, 0.4} << QList<bool>{false, true, true};
}

void TstCorrectedLevel::levels() {
    QFETCH(QList<Reading>, readings);
    QFETCH(double, alpha);
    QFETCH(double, beta);
    QFETCH(double, maxMmPerMin);
    QFETCH(QList<double>, levels);
    QFETCH(QList<bool>, clamped);

    RainSeries series;
    for (const Reading& r : readings)
        series.add(r.ms, r.count);
    CorrectedLevel corrected({alpha, beta, 0.1, maxMmPerMin, "test"});
    QVERIFY(!curveProblem(corrected.curve()));
    corrected.extend(series);
    QCOMPARE(corrected.size(), static_cast<std::size_t>(levels.size()));
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        QVERIFY2(std::abs(corrected.levelMm(at) - levels[i]) < 1e-9,
                 qPrintable(QStringLiteral("point %1: %2").arg(i).arg(corrected.levelMm(at))));
        QCOMPARE(corrected.clamped(at), clamped[i]);
    }
}

// The live chart extends as points come: in parts it must give what it gives at once,
// with a curve whose correction depends on the intensity (beta above 1).
void TstCorrectedLevel::growsWithTheSeries() {
    const CorrectionCurve curve{0.9, 1.1, 0.5, 20.0, "test"};
    RainSeries series;
    CorrectedLevel inParts(curve);
    std::uint16_t count = 0;
    for (int i = 0; i < 40; ++i) {
        count = static_cast<std::uint16_t>(count + 1 + i % 3); // 4 to 12 mm/min
        series.add(i * 3000LL, count);
        if (i % 7 == 0)
            inParts.extend(series);
    }
    inParts.extend(series);
    CorrectedLevel atOnce(curve);
    atOnce.extend(series);
    QCOMPARE(inParts.size(), series.size());
    for (std::size_t i = 0; i < series.size(); ++i)
        QCOMPARE(inParts.levelMm(i), atOnce.levelMm(i));
    // beta above 1 corrects intensities above 1 mm/min upwards (0.9 * I^0.1 > 1 for I > 2.9).
    QVERIFY(atOnce.levelMm(series.size() - 1) > series.levelMm(series.size() - 1));
}

// What the chart draws, says and exports of the corrected curve: decimated at the counted
// curve's points, the view's total between its first and last point, a fifth CSV column.
void TstCorrectedLevel::viewAndExportCarryBoth() {
    RainSeries series;
    for (const Reading& r : {Reading{0, 10}, {6000, 11}, {12000, 12}, {18000, 14}, {24000, 3}})
        series.add(r.ms, r.count);
    CorrectedLevel corrected({2.0, 1.0, 0.1, 100.0, "test"});
    corrected.extend(series);

    const DecimatedRain d = decimate(series, 6000, 24000, 100, &corrected);
    QCOMPARE(d.corrected.size(), d.level.size());
    // The clear breaks both lines; each corrected point at its counted point's time.
    QCOMPARE(d.corrected.size(), std::size_t(2));
    for (std::size_t r = 0; r < d.level.size(); ++r) {
        QCOMPARE(d.corrected[r].size(), d.level[r].size());
        for (std::size_t i = 0; i < d.level[r].size(); ++i) {
            QCOMPARE(d.corrected[r][i].timeMs, d.level[r][i].timeMs);
            const std::size_t at = series.lowerBound(d.level[r][i].timeMs);
            QCOMPARE(d.corrected[r][i].value, corrected.levelMm(at));
        }
    }
    QCOMPARE(d.correctedMax, 3.6);
    QCOMPARE(d.correctedMin, 1.2);
    QVERIFY(decimate(series, 0, 24000, 100).corrected.empty());

    // From 11 to 14, then 3 counted after the clear: 6 tips, doubled.
    const RainViewSummary s = summarize(series, 6000, 24000, &corrected);
    QVERIFY(std::abs(s.totalMm - 1.2) < 1e-9);
    QVERIFY(std::abs(s.correctedTotalMm - 2.4) < 1e-9);

    const std::string csv = rainCsv(
        series, 3, 5, [](std::int64_t) { return 0; }, &corrected);
    QCOMPARE(QString::fromStdString(csv),
             QStringLiteral("time,count,mm,mm_per_min,mm_corrected\n"
                            "1970-01-01T00:00:18.000+00:00,14,2.8,0.800,3.600\n"
                            "1970-01-01T00:00:24.000+00:00,3,0.6,1.400,1.200\n"));
    QCOMPARE(QString::fromStdString(rainCsv(series, 3, 4, [](std::int64_t) { return 0; })),
             QStringLiteral("time,count,mm,mm_per_min\n"
                            "1970-01-01T00:00:18.000+00:00,14,2.8,0.800\n"));
}

QTEST_APPLESS_MAIN(TstCorrectedLevel)
#include "tst_corrected_level.moc"
