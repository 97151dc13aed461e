// The simulator's pours: the error curve's reading between and beyond its points, and the
// tips and their spacing that a pour makes.
#include "sim/pour_plan.h"

#include <QtTest>

#include <cmath>

class TstPourPlan : public QObject {
    Q_OBJECT
private slots:
    void curveBetweenAndBeyond_data() {
        QTest::addColumn<double>("intensity");
        QTest::addColumn<double>("error");
        QTest::newRow("held below the first point") << 0.1 << 6.0;
        QTest::newRow("at the first point") << 0.5 << 6.0;
        QTest::newRow("halfway from 0.5 to 1") << 0.75 << 4.0;
        QTest::newRow("at 2") << 2.0 << 0.0;
        QTest::newRow("a quarter from 2 to 4") << 2.5 << -1.25;
        QTest::newRow("held above the last point") << 30.0 << -5.0;
    }
    void curveBetweenAndBeyond() {
        QFETCH(double, intensity);
        QFETCH(double, error);
        const auto curve = sim::GaugeErrorCurve::parse("0.5:+6,1:+2,2:0,4:-5");
        QVERIFY(curve);
        QCOMPARE(curve->at(intensity), error);
    }

    void badCurves_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("no colon") << "0.5";
        QTest::newRow("falling intensities") << "1:+2,0.5:+6";
        QTest::newRow("an intensity twice") << "1:+2,1:+3";
        QTest::newRow("intensity 0") << "0:+2,1:0";
        QTest::newRow("error -100") << "1:-100";
        QTest::newRow("an empty item") << "1:2,,2:0";
        QTest::newRow("text") << "low:+6";
    }
    void badCurves() {
        QFETCH(QString, text);
        QVERIFY(!sim::GaugeErrorCurve::parse(text.toStdString()));
    }

    // 314.16 mL is 50.0001 tips through 200 mm; at 2 mm/min the water runs 5 minutes.
    void poursAtEachRate() {
        const auto curve = sim::GaugeErrorCurve::parse("0.5:+6,1:+2,2:0,4:-5");
        const auto pours = sim::planPours(314.16, {0.5, 2, 4}, 0, curve);
        QCOMPARE(pours.size(), std::size_t(3));
        QCOMPARE(pours[0].tips, 53L); // 50 * 1.06
        QCOMPARE(pours[1].tips, 50L);
        QCOMPARE(pours[2].tips, 48L); // 47.5 rounds up
        // The water's time (50.000117 tips of 0.2 mm at the rate) over the tips, in us:
        // 20.0000468 min / 53, 5.0000117 min / 50, 2.5000058 min / 48.
        QCOMPARE(pours[0].interval.count(), std::int64_t(22641562));
        QCOMPARE(pours[1].interval.count(), std::int64_t(6000014));
        QCOMPARE(pours[2].interval.count(), std::int64_t(3125007));
        // Without a curve, the one error for every pour.
        const auto fixed = sim::planPours(314.16, {1, 4}, -10, std::nullopt);
        QCOMPARE(fixed[0].tips, 45L);
        QCOMPARE(fixed[1].tips, 45L);
    }

    void rates() {
        QCOMPARE(*sim::parseRates("60"), std::vector<double>{60});
        QCOMPARE(*sim::parseRates("0.5,1,2"), (std::vector<double>{0.5, 1, 2}));
        QVERIFY(!sim::parseRates("0.5,,2"));
        QVERIFY(!sim::parseRates("0"));
        QVERIFY(!sim::parseRates("-1"));
        QVERIFY(!sim::parseRates(""));
    }
};

QTEST_GUILESS_MAIN(TstPourPlan)
#include "tst_pour_plan.moc"
