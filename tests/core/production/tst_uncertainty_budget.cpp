// Two budgets worked by hand, each figure with where it comes from, and the decision rules
// as a table of error x U x limit.
//
// Run A, by volume: a 200 mm funnel (± 0.2 mm), 0.2 mm a tip, so 6.2832 mL a tip; 628.32 mL
// poured is 100.0002 tips expected, 103 counted: +2.9998 %. The burette's certificate gives
// a relative standard uncertainty of 0.2 %.
//   reference volume  0.002
//   tip resolution    1 / sqrt(12) / 100.0002         = 0.0028867
//   funnel area       2 * (0.2 / sqrt(3)) / 200       = 0.0011547
//   u_c = sqrt(sum of squares)                        = 0.0036968
//   U of the error = 2 * u_c * 1.029998 * 100         = 0.76155 percentage points
//   U of the counted 20.6 mm = 2 * u_c * 20.6         = 0.15231 mm; relative 0.73937 %
// Run B, by weighing at 25 °C (thermometer u 0.5 °C), a balance of 0.05 %, a funnel
// ± 0.1 mm: 314.16 mL is 50.0001 tips, 48 counted: -4.0002 %.
//   water density at 25 °C 997.0470 kg/m^3, slope -0.25655 kg/m^3/K (Tanaka 2001)
//   water density     0.25655 * 0.5 / 997.0470       = 0.00012866
//   tip resolution    1 / sqrt(12) / 50.0001          = 0.0057735
//   funnel area       2 * (0.1 / sqrt(3)) / 200       = 0.00057735
//   reference volume  0.0005
//   u_c                                               = 0.0058252
//   U of the error    2 * u_c * 0.959998 * 100        = 1.11844 percentage points
//   U of the counted 9.6 mm                           = 0.11184 mm; relative 1.16504 %
#include "core/production/decision_rule.h"
#include "core/production/uncertainty_budget.h"

#include <QTest>

#include <cmath>

namespace {
IntensityPoint point(double volumeMl, std::uint32_t tips, const Funnel& funnel) {
    TipRecord record;
    record.tips = tips;
    return evaluatePoint(1.0, volumeMl, funnel, record, 4.0);
}

// Within 0.01 % of the hand figure.
bool near(double actual, double expected) {
    return std::abs(actual - expected) <= 1e-4 * std::abs(expected);
}
} // namespace

class TstUncertaintyBudget : public QObject {
    Q_OBJECT

private slots:
    void byVolume();
    void byWeighing();
    void waterDensity_data();
    void waterDensity();
    void decisionRules_data();
    void decisionRules();
    void overallVerdict();
    void resolutionWarning();
    void timingOfTheSteadyPart();
};

void TstUncertaintyBudget::byVolume() {
    const Funnel funnel;
    const MeasurementMeans means{MeasurementMeans::Reference::Volume, 0.002, 0.2, 20, 0};
    const PointUncertainty u = pointUncertainty(point(628.32, 103, funnel), funnel, means);
    QCOMPARE(u.components.size(), std::size_t(3));
    QVERIFY(near(u.components[1].relativeU, 0.0028867446));
    QVERIFY(near(u.components[2].relativeU, 0.0011547005));
    QVERIFY(near(u.combinedRelative, 0.0036968402));
    QVERIFY(near(u.expandedPercent, 0.7615473));
    QVERIFY(near(u.expandedMm, 0.1523098));
    QVERIFY(near(u.relativeExpandedPercent, 0.7393680));
}

void TstUncertaintyBudget::byWeighing() {
    const Funnel funnel;
    const MeasurementMeans means{MeasurementMeans::Reference::Mass, 0.0005, 0.1, 25, 0.5};
    const PointUncertainty u = pointUncertainty(point(314.16, 48, funnel), funnel, means);
    QCOMPARE(u.components.size(), std::size_t(4));
    QCOMPARE(QString::fromStdString(u.components[3].name), QString("water density"));
    QVERIFY(near(u.components[3].relativeU, 0.00012865576));
    QVERIFY(near(u.combinedRelative, 0.0058252093));
    QVERIFY(near(u.expandedPercent, 1.1184376));
    QVERIFY(near(u.expandedMm, 0.1118440));
    QVERIFY(near(u.relativeExpandedPercent, 1.1650419));
}

void TstUncertaintyBudget::waterDensity_data() {
    QTest::addColumn<double>("celsius");
    QTest::addColumn<double>("density");
    // Tanaka et al. 2001, Table 1 values to the fourth decimal.
    QTest::newRow("4 °C") << 4.0 << 999.9749;
    QTest::newRow("20 °C") << 20.0 << 998.2067;
    QTest::newRow("25 °C") << 25.0 << 997.0470;
}

void TstUncertaintyBudget::waterDensity() {
    QFETCH(double, celsius);
    QFETCH(double, density);
    QVERIFY(std::abs(::waterDensity(celsius) - density) < 0.0001);
}

Q_DECLARE_METATYPE(DecisionRule)
Q_DECLARE_METATYPE(Conformity)

void TstUncertaintyBudget::decisionRules_data() {
    QTest::addColumn<DecisionRule>("rule");
    QTest::addColumn<double>("error");
    QTest::addColumn<double>("u");
    QTest::addColumn<double>("limit");
    QTest::addColumn<Conformity>("verdict");
    using R = DecisionRule;
    using C = Conformity;
    QTest::newRow("simple: +3.9 against 4 passes, whatever U")
        << R::Simple << 3.9 << 0.8 << 4.0 << C::Pass;
    QTest::newRow("simple: exactly at the limit passes")
        << R::Simple << -4.0 << 0.8 << 4.0 << C::Pass;
    QTest::newRow("simple: just beyond fails") << R::Simple << 4.01 << 0.0 << 4.0 << C::Fail;
    QTest::newRow("guarded: +3.9 with U 0.8 is too close to call")
        << R::Guarded << 3.9 << 0.8 << 4.0 << C::Indeterminate;
    QTest::newRow("guarded: +3.2 with U 0.8 passes (3.2 + 0.8 = 4)")
        << R::Guarded << 3.2 << 0.8 << 4.0 << C::Pass;
    QTest::newRow("guarded: -4.8 with U 0.8 is not yet a fail")
        << R::Guarded << -4.8 << 0.8 << 4.0 << C::Indeterminate;
    QTest::newRow("guarded: -4.9 with U 0.8 fails") << R::Guarded << -4.9 << 0.8 << 4.0 << C::Fail;
    QTest::newRow("guarded: U as wide as the limit passes nothing")
        << R::Guarded << 0.0 << 4.5 << 4.0 << C::Indeterminate;
    QTest::newRow("guarded with U 0 is simple") << R::Guarded << 3.99 << 0.0 << 4.0 << C::Pass;
}

void TstUncertaintyBudget::decisionRules() {
    QFETCH(DecisionRule, rule);
    QFETCH(double, error);
    QFETCH(double, u);
    QFETCH(double, limit);
    QFETCH(Conformity, verdict);
    QCOMPARE(decide(rule, error, u, limit), verdict);
}

void TstUncertaintyBudget::overallVerdict() {
    using C = Conformity;
    const C passes[] = {C::Pass, C::Pass};
    const C doubt[] = {C::Pass, C::Indeterminate, C::Pass};
    const C failed[] = {C::Indeterminate, C::Fail, C::Pass};
    QCOMPARE(overall(passes), C::Pass);
    QCOMPARE(overall(doubt), C::Indeterminate);
    QCOMPARE(overall(failed), C::Fail);
}

// 157.08 mL is 25 tips: one tip is 4 %, the whole limit.
void TstUncertaintyBudget::resolutionWarning() {
    QVERIFY(tipTooCoarse(25.0, 4.0));
    QVERIFY(tipTooCoarse(50.0, 4.0)); // 2 % is half the limit
    QVERIFY(!tipTooCoarse(51.0, 4.0));
    QVERIFY(tipTooCoarse(0.0, 4.0));
    // A tip of 6.2832 mL at 1 % of a 4 % limit: 100 tips.
    QVERIFY(near(volumeForResolution(6.2832, 4.0), 628.32));
}

// 100 tips at 2 mm/min: the steady part is 97 tips, 19.4 mm, 9.7 min; a 1 s poll gives
// 1 / sqrt(6) / 582 s = 0.0007015.
void TstUncertaintyBudget::timingOfTheSteadyPart() {
    const Funnel funnel;
    IntensityPoint p;
    p.tips = 100;
    p.measuredIntensityMmPerMin = 2.0;
    const auto u = intensityTimingU(p, funnel, 1.0);
    QVERIFY(u);
    QVERIFY(near(*u, 1 / std::sqrt(6.0) / 582));
    p.measuredIntensityMmPerMin.reset();
    QVERIFY(!intensityTimingU(p, funnel, 1.0));
}

QTEST_APPLESS_MAIN(TstUncertaintyBudget)
#include "tst_uncertainty_budget.moc"
