// The calibration across intensities against a hand table. Every figure below was worked out
// apart from the code, with python3 and the formulas written out by hand (math.pi, math.log,
// the least-squares slope as sum(dx*dy)/sum(dx*dx) and again from the normal equations),
// and copied here as numbers:
//
//   200 mm funnel: area pi * 100^2 = 31415.93 mm^2, so 1 mm/min is 31.416 mL/min,
//   0.5 mm/min 15.708, 4 mm/min 125.664; one 0.2 mm tip is 6.283185 mL.
//   314.16 mL is 314.16 / 6.283185 = 50.000117 tips, 10.000023 mm of rain.
//   Tips 53, 51, 50, 47 at 0.5, 1, 2, 4 mm/min give errors
//   +5.999752, +1.999761, -0.000234, -6.000220 %.
//   ln(1 + e) on ln I: slope b = -0.0548564, c = exp(intercept) = 1.0233264;
//   alpha = c^(-1/(1+b)) = 0.9758984, beta = 1/(1+b) = 1.0580403.
//   Residuals (e less the curve's) -0.298858, -0.332876, +1.485132, -0.839298 points;
//   the curve's error at 0.1, 1 and 4 mm/min: +16.110251, +2.332637, -5.160921 %.
#include "core/production/intensity_calibration.h"

#include <QtTest>

#include <cmath>

namespace {
TipRecord tipsAt(std::initializer_list<std::int64_t> ms) {
    TipRecord r;
    for (std::int64_t t : ms) {
        ++r.tips;
        r.tipMs.push_back(t);
    }
    if (r.tips) {
        r.firstTipMs = r.tipMs.front();
        r.lastTipMs = r.tipMs.back();
    }
    return r;
}
TipRecord tipCount(std::uint32_t n) {
    TipRecord r;
    for (std::uint32_t i = 0; i < n; ++i)
        r.tipMs.push_back(i * 1000);
    r.tips = n;
    return r;
}
} // namespace

Q_DECLARE_METATYPE(TipRecord)
Q_DECLARE_METATYPE(CurvePoint)

class TstIntensityCalibration : public QObject {
    Q_OBJECT
private slots:
    void referenceFlow_data() {
        QTest::addColumn<double>("intensity");
        QTest::addColumn<double>("diameter");
        QTest::addColumn<double>("flow"); // mL/min, to 0.001
        QTest::newRow("1 mm/min, 200 mm") << 1.0 << 200.0 << 31.416;
        QTest::newRow("0.5 mm/min, 200 mm") << 0.5 << 200.0 << 15.708;
        QTest::newRow("4 mm/min, 200 mm") << 4.0 << 200.0 << 125.664;
        // 200 cm^2 rim: 20 mL/min for 1 mm/min, by its definition.
        QTest::newRow("1 mm/min, 159.6 mm") << 1.0 << 159.6 << 20.006;
    }
    void referenceFlow() {
        QFETCH(double, intensity);
        QFETCH(double, diameter);
        QFETCH(double, flow);
        QCOMPARE(std::round(referenceFlowMlPerMin(intensity, {diameter, 0.2}) * 1000) / 1000, flow);
    }

    void knownFunnels() {
        QVERIFY(isKnownFunnel(200));
        QVERIFY(isKnownFunnel(159.6));
        QVERIFY(isKnownFunnel(203.2));
        QVERIFY(!isKnownFunnel(150));
        QVERIFY(!isKnownFunnel(199.9));
    }

    void steadyPartLeavesOutFirstAndLastTip_data() {
        QTest::addColumn<TipRecord>("record");
        QTest::addColumn<double>("intensity"); // mm/min; -1 for none
        // Tips 2 to 4 are 2 intervals over 1000 ms: 0.4 mm in 1/60 min = 24 mm/min. The
        // early first tip and the late last one would make it 0.8 mm in 5 s (9.6 mm/min).
        QTest::newRow("slow first and last") << tipsAt({0, 2000, 2500, 3000, 5000}) << 24.0;
        // Two tips seen by one poll share its time.
        QTest::newRow("tips sharing a poll") << tipsAt({0, 600, 600, 1600, 2000}) << 24.0;
        QTest::newRow("three tips: no steady part") << tipsAt({0, 1000, 2000}) << -1.0;
        QTest::newRow("steady tips all in one poll") << tipsAt({0, 500, 500, 900}) << -1.0;
    }
    void steadyPartLeavesOutFirstAndLastTip() {
        QFETCH(TipRecord, record);
        QFETCH(double, intensity);
        const auto got = steadyIntensity(record, {200, 0.2});
        if (intensity < 0) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            QCOMPARE(std::round(*got * 1000) / 1000, intensity);
        }
    }

    void handTable() {
        const Funnel funnel{200, 0.2};
        const double intensities[] = {0.5, 1, 2, 4};
        const std::uint32_t tips[] = {53, 51, 50, 47};
        const double errors[] = {5.999752, 1.999761, -0.000234, -6.000220};
        const bool pass[] = {false, true, true, false};
        std::vector<CurvePoint> points;
        for (int i = 0; i < 4; ++i) {
            const IntensityPoint p =
                evaluatePoint(intensities[i], 314.16, funnel, tipCount(tips[i]), 4.0);
            QCOMPARE(std::round(p.expectedTips * 1e6) / 1e6, 50.000117);
            QCOMPARE(std::round(p.referenceMm * 1e6) / 1e6, 10.000023);
            QCOMPARE(std::round(p.errorPercent * 1e6) / 1e6, errors[i]);
            QCOMPARE(p.pass, pass[i]);
            points.push_back({p.intensityMmPerMin, p.errorPercent});
        }
        const auto curve = fitErrorCurve(points);
        QVERIFY(curve);
        QCOMPARE(std::round(curve->b * 1e7) / 1e7, -0.0548564);
        QCOMPARE(std::round(curve->c * 1e7) / 1e7, 1.0233264);
        QCOMPARE(std::round(curve->alpha * 1e7) / 1e7, 0.9758984);
        QCOMPARE(std::round(curve->beta * 1e7) / 1e7, 1.0580403);
        const double residuals[] = {-0.298858, -0.332876, 1.485132, -0.839298};
        QCOMPARE(curve->residualPercent.size(), std::size_t(4));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(std::round(curve->residualPercent[i] * 1e6) / 1e6, residuals[i]);
        QCOMPARE(std::round(curveErrorPercent(*curve, 0.1) * 1e6) / 1e6, 16.110251);
        QCOMPARE(std::round(curveErrorPercent(*curve, 1) * 1e6) / 1e6, 2.332637);
        QCOMPARE(std::round(curveErrorPercent(*curve, 4) * 1e6) / 1e6, -5.160921);
        // The correction the curve stands for takes a reading back to the reference:
        // at 2 mm/min the gauge reads 2 * (1 + e(2)), and alpha * that^beta is 2 again.
        const double read = 2 * (1 + curveErrorPercent(*curve, 2) / 100);
        QCOMPARE(std::round(curve->alpha * std::pow(read, curve->beta) * 1e9) / 1e9, 2.0);
    }

    void aPowerLawIsFittedExactly() {
        // Errors made by 1 + e = 1.1 * I^-0.05 are on the curve: no residual.
        std::vector<CurvePoint> points;
        for (double i : {0.2, 1.0, 3.0, 10.0})
            points.push_back({i, (1.1 * std::pow(i, -0.05) - 1) * 100});
        const auto curve = fitErrorCurve(points);
        QVERIFY(curve);
        QCOMPARE(std::round(curve->b * 1e9) / 1e9, -0.05);
        QCOMPARE(std::round(curve->c * 1e9) / 1e9, 1.1);
        for (double r : curve->residualPercent)
            QVERIFY(std::fabs(r) < 1e-9);
    }

    void noFit_data() {
        QTest::addColumn<std::vector<CurvePoint>>("points");
        QTest::newRow("no point") << std::vector<CurvePoint>{};
        QTest::newRow("two points") << std::vector<CurvePoint>{{1, 2}, {2, -1}};
        QTest::newRow("one intensity") << std::vector<CurvePoint>{{1, 2}, {1, 3}, {1, 1}};
        QTest::newRow("a point without tips")
            << std::vector<CurvePoint>{{1, 2}, {2, -100}, {4, -3}};
    }
    void noFit() {
        QFETCH(std::vector<CurvePoint>, points);
        QVERIFY(!fitErrorCurve(points));
    }
};

QTEST_GUILESS_MAIN(TstIntensityCalibration)
#include "tst_intensity_calibration.moc"
