// The simulator's storm: its grammar, the intensity between its points, and the tips the
// bucket makes under the gauge's error against the true rain. At 600 mm/min a second holds
// 10 mm of rain, 50 tips of 0.2 mm.
#include "sim/storm.h"

#include <QTest>

#include <cmath>

class TstStorm : public QObject {
    Q_OBJECT

private slots:
    void grammar_data();
    void grammar();
    void intensityBetweenThePoints();
    void tipsAgainstTheTruth_data();
    void tipsAgainstTheTruth();
    void theStepsOfTheCallerDoNotMatter();
};

void TstStorm::grammar_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a ramp up and down") << "0:0,10:300,20:2400,30:0" << true;
    QTest::newRow("starting later, decimals") << "2.5:60,4:120.5" << true;
    QTest::newRow("the top intensity") << "0:10000,1:10000" << true;
    QTest::newRow("one point") << "0:300" << false;
    QTest::newRow("times not rising") << "0:1,5:2,5:3" << false;
    QTest::newRow("time going back") << "10:1,5:2" << false;
    QTest::newRow("a negative time") << "-1:1,5:2" << false;
    QTest::newRow("a negative intensity") << "0:1,5:-2" << false;
    QTest::newRow("beyond the top") << "0:1,5:10001" << false;
    QTest::newRow("no colon") << "0:1,5" << false;
    QTest::newRow("an empty item") << "0:1,,5:2" << false;
    QTest::newRow("hex is not a number here") << "0:1,5:0x10" << false;
    QTest::newRow("empty") << "" << false;
}

void TstStorm::grammar() {
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QCOMPARE(sim::Storm::parse(text.toStdString()).has_value(), taken);
}

void TstStorm::intensityBetweenThePoints() {
    const auto storm = sim::Storm::parse("2:100,4:300,6:0");
    QVERIFY(storm);
    QCOMPARE(storm->intensityAt(0), 0.0);
    QCOMPARE(storm->intensityAt(2), 100.0);
    QCOMPARE(storm->intensityAt(3), 200.0);
    QCOMPARE(storm->intensityAt(5), 150.0);
    QCOMPARE(storm->intensityAt(7), 0.0);
    QCOMPARE(storm->endSeconds(), 6.0);
}

void TstStorm::tipsAgainstTheTruth_data() {
    QTest::addColumn<QString>("storm");
    QTest::addColumn<QString>("errorCurve"); // empty: none
    QTest::addColumn<double>("trueMm");
    QTest::addColumn<int>("tips");
    QTest::newRow("600 mm/min for 10 s, no error") << "0:600,10:600"
                                                   << "" << 100.0 << 500;
    QTest::newRow("the same, +10 % everywhere") << "0:600,10:600"
                                                << "1:+10,1000:+10" << 100.0 << 550;
    QTest::newRow("a ramp 0 to 1200 in 10 s") << "0:0,10:1200"
                                              << "" << 100.0 << 500;
    // Half the rain at 300 (+4 %), half at 900 (-8 %): 50 * 1.04 + 150 * 0.92 = 190 mm.
    QTest::newRow("two steps on the curve's two sides") << "0:300,10:300,10.000001:900,20:900"
                                                        << "300:+4,900:-8" << 200.0 << 950;
}

void TstStorm::tipsAgainstTheTruth() {
    QFETCH(QString, storm);
    QFETCH(QString, errorCurve);
    QFETCH(double, trueMm);
    QFETCH(int, tips);
    const auto parsed = sim::Storm::parse(storm.toStdString());
    QVERIFY(parsed);
    std::optional<sim::GaugeErrorCurve> curve;
    if (!errorCurve.isEmpty()) {
        curve = sim::GaugeErrorCurve::parse(errorCurve.toStdString());
        QVERIFY(curve);
    }
    sim::StormGauge gauge(*parsed, curve);
    long total = 0;
    for (int ms = 0; ms <= 25'000; ms += 20)
        total += gauge.advance(ms / 1000.0);
    QVERIFY2(std::abs(gauge.trueMm() - trueMm) < 0.01,
             qPrintable(QString::number(gauge.trueMm(), 'f', 4)));
    // Within a tip: the step between the two halves of the last row holds a microsecond.
    QVERIFY2(std::abs(total - tips) <= 1, qPrintable(QString::number(total)));
}

void TstStorm::theStepsOfTheCallerDoNotMatter() {
    const auto storm = sim::Storm::parse("0:0,3:2400,6:100");
    const auto curve = sim::GaugeErrorCurve::parse("100:+8,2400:-12");
    sim::StormGauge once(*storm, curve), often(*storm, curve);
    const unsigned all = once.advance(10);
    unsigned sum = 0;
    for (double t = 0.0137; t < 10; t += 0.0137)
        sum += often.advance(t);
    sum += often.advance(10);
    QCOMPARE(sum, all);
    QVERIFY(std::abs(once.trueMm() - often.trueMm()) < 1e-6);
    QVERIFY(all > 0);
}

QTEST_APPLESS_MAIN(TstStorm)
#include "tst_storm.moc"
