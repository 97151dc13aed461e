// The calibration curve applied to a series of readings. The curve in the tables is
// I_ref = I_meas^2 over reference intensities 0.64..4 mm/min, so the measured range is
// 0.8..2 mm/min and the hand figures are short: at 1.2 mm/min measured (one 0.2 mm tip every
// 10 s) the rain is 1.44 mm/min, a tip is worth 0.24 mm; above 2 the factor is held at 4/2,
// below 0.8 at 0.64/0.8.
#include "core/rain/rain_correction.h"

#include <QTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(CorrectionCurve)

namespace {
CorrectionCurve squareCurve() {
    return {1.0, 2.0, 0.64, 4.0, "CAL-1"};
}
} // namespace

class TstRainCorrection : public QObject {
    Q_OBJECT

private slots:
    void series_data();
    void series();
    void curveProblems_data();
    void curveProblems();
    void theCurveItselfInsideTheRange();
    void correctedIntensitySpreadsAGap();
    void theWindowEndsAtTenTipsOrAMinute_data();
    void theWindowEndsAtTenTipsOrAMinute();
};

using Times = QList<qint64>; // ms
using Counts = QList<int>;

void TstRainCorrection::series_data() {
    QTest::addColumn<Times>("times");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<double>("lastCorrectedMm");
    QTest::addColumn<bool>("lastClamped");
    QTest::addColumn<bool>("lastCleared");
    QTest::addColumn<double>("rawTotalMm");
    QTest::addColumn<double>("correctedTotalMm");

    Times everyTen;
    Counts oneEach;
    for (int i = 0; i <= 12; ++i) {
        everyTen << i * 10'000;
        oneEach << i;
    }
    QTest::newRow("1.2 mm/min for 2 min: 0.24 mm a tip")
        << everyTen << oneEach << 0.24 << false << false << 2.4 << 2.88;
    // The window (the last 60 s) then holds 1,1,1,1,1,2 tips: 1.4 mm/min, factor 1.4.
    QTest::newRow("the interval after a step to 2 tips in 10 s")
        << Times{0, 10'000, 20'000, 30'000, 40'000, 50'000, 60'000, 70'000}
        << Counts{0, 1, 2, 3, 4, 5, 6, 8} << 0.56 << false << false << 1.6 << 2.0;
    QTest::newRow("2.4 mm/min is beyond the range: the top's factor 2, flagged")
        << Times{0, 10'000, 20'000, 30'000} << Counts{0, 2, 4, 6} << 0.8 << true << false << 1.2
        << 2.4;
    QTest::newRow("0.6 mm/min is below it: the bottom's factor 0.8, flagged")
        << Times{0, 20'000, 40'000} << Counts{0, 1, 2} << 0.16 << true << false << 0.4 << 0.32;
    QTest::newRow("no rain, no correction")
        << Times{0, 10'000, 20'000} << Counts{5, 5, 5} << 0.0 << false << false << 0.0 << 0.0;
    QTest::newRow("across the wrap 65534 -> 0 -> 1")
        << Times{0, 10'000, 20'000} << Counts{65534, 0, 1} << 0.24 << false << false << 0.4 << 0.48;
    QTest::newRow("a clear: the count since is the rain")
        << Times{0, 10'000, 20'000, 30'000, 40'000} << Counts{0, 1, 2, 3, 1} << 0.24 << false
        << true << 0.8 << 0.96;
    QTest::newRow("a poll slower than the window: its own 2 min, 12 tips")
        << Times{0, 120'000} << Counts{0, 12} << 2.88 << false << false << 2.4 << 2.88;
    QTest::newRow("65535 is no reading: 2 tips over 20 s")
        << Times{0, 10'000, 20'000} << Counts{0, 65535, 2} << 0.48 << false << false << 0.4 << 0.48;
    QTest::newRow("a tip with no time between readings: the top's factor")
        << Times{5'000, 5'000} << Counts{0, 1} << 0.4 << true << false << 0.2 << 0.4;
    QTest::newRow("a gap of 7 min then 499 tips: the gap's intensity, held at the top")
        << Times{0, 420'000} << Counts{0, 499} << 199.6 << true << false << 99.8 << 199.6;
}

void TstRainCorrection::series() {
    QFETCH(Times, times);
    QFETCH(Counts, counts);
    QFETCH(double, lastCorrectedMm);
    QFETCH(bool, lastClamped);
    QFETCH(bool, lastCleared);
    QFETCH(double, rawTotalMm);
    QFETCH(double, correctedTotalMm);

    RainCorrection correction(squareCurve());
    RainCorrection::Interval last;
    for (qsizetype i = 0; i < times.size(); ++i)
        last = correction.add(times[i], static_cast<std::uint16_t>(counts[i]));
    QVERIFY2(std::abs(last.correctedMm - lastCorrectedMm) < 1e-9,
             qPrintable(QString::number(last.correctedMm, 'g', 12)));
    QCOMPARE(last.clamped, lastClamped);
    QCOMPARE(last.cleared, lastCleared);
    QVERIFY(std::abs(correction.rawTotalMm() - rawTotalMm) < 1e-9);
    QVERIFY2(std::abs(correction.correctedTotalMm() - correctedTotalMm) < 1e-9,
             qPrintable(QString::number(correction.correctedTotalMm(), 'g', 12)));
    if (last.rawMm == 0) {
        QCOMPARE(last.measuredMmPerMin, 0.0);
        QCOMPARE(last.correctedMmPerMin, 0.0);
    }
}

void TstRainCorrection::curveProblems_data() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<CorrectionCurve>("curve");
    QTest::addColumn<bool>("sound");
    QTest::newRow("a fitted curve") << CorrectionCurve{1.05, 0.97, 0.5, 4, ""} << true;
    QTest::newRow("beta 0") << CorrectionCurve{1, 0, 0.5, 4, ""} << false;
    QTest::newRow("beta below 0") << CorrectionCurve{1, -1, 0.5, 4, ""} << false;
    QTest::newRow("alpha 0") << CorrectionCurve{0, 1, 0.5, 4, ""} << false;
    QTest::newRow("alpha not a number") << CorrectionCurve{nan, 1, 0.5, 4, ""} << false;
    QTest::newRow("one intensity only") << CorrectionCurve{1, 1, 2, 2, ""} << false;
    QTest::newRow("range reversed") << CorrectionCurve{1, 1, 4, 0.5, ""} << false;
    QTest::newRow("range from 0") << CorrectionCurve{1, 1, 0, 4, ""} << false;
    QTest::newRow("range to infinity")
        << CorrectionCurve{1, 1, 0.5, std::numeric_limits<double>::infinity(), ""} << false;
}

void TstRainCorrection::curveProblems() {
    QFETCH(CorrectionCurve, curve);
    QFETCH(bool, sound);
    QCOMPARE(!curveProblem(curve).has_value(), sound);
}

// Away from hand numbers: a curve as a calibration fits it, at the range's ends and inside.
void TstRainCorrection::theCurveItselfInsideTheRange() {
    const CorrectionCurve curve{1.08, 0.95, 0.5, 4, ""};
    for (double ref : {0.5, 1.0, 2.5, 4.0}) {
        const double measured = std::pow(ref / curve.alpha, 1 / curve.beta);
        const CorrectedIntensity c = correctIntensity(curve, measured);
        QVERIFY(std::abs(c.mmPerMin - ref) < 1e-9 * ref);
        QVERIFY(!c.clamped);
        QVERIFY(correctIntensity(curve, measured * 0.999).clamped == (ref == 0.5));
        QVERIFY(correctIntensity(curve, measured * 1.001).clamped == (ref == 4.0));
    }
}

// 1.2 mm/min for 10 min (corrected 1.44, 86.4 mm/h); after a 20 min gap with the same rain
// spread over it (24 tips), the last 10 min hold half of it.
void TstRainCorrection::correctedIntensitySpreadsAGap() {
    RainCorrection correction(squareCurve());
    for (int i = 0; i <= 60; ++i)
        (void)correction.add(i * 10'000, static_cast<std::uint16_t>(i));
    QVERIFY(std::abs(correction.correctedIntensityMmH(600'000) - 86.4) < 1e-9);
    QVERIFY(std::abs(correction.correctedIntensityMmH(900'000) - 43.2) < 1e-9);
    QCOMPARE(correction.correctedIntensityMmH(1'300'000), 0.0);
    // 24 tips over 20 min: 0.24 mm/min measured, below the range: factor 0.8.
    (void)correction.add(1'800'000, 84);
    QVERIFY2(std::abs(correction.correctedIntensityMmH(1'800'000) - 24 * 0.2 * 0.8 / 2 * 6) < 1e-9,
             qPrintable(QString::number(correction.correctedIntensityMmH(1'800'000))));
}

void TstRainCorrection::theWindowEndsAtTenTipsOrAMinute_data() {
    QTest::addColumn<Times>("times");
    QTest::addColumn<Counts>("counts");
    QTest::addColumn<double>("measuredMmPerMin");
    // Each a second apart: 3 tips, then 3, 3, 3: the last four hold the ten tips.
    QTest::newRow("twelve tips in the last 4 s")
        << Times{0, 1'000, 2'000, 3'000, 4'000} << Counts{0, 3, 6, 9, 12} << 36.0;
    QTest::newRow("a shower: its own second, 30 tips")
        << Times{0, 1'000, 2'000} << Counts{0, 1, 31} << 360.0;
    // 1 tip every 10 s for 90 s: the minute holds six.
    QTest::newRow("light rain: the last minute")
        << Times{0, 10'000, 20'000, 30'000, 40'000, 50'000, 60'000, 70'000, 80'000, 90'000}
        << Counts{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 1.2;
}

// The window's rule alone, under a curve that changes nothing.
void TstRainCorrection::theWindowEndsAtTenTipsOrAMinute() {
    QFETCH(Times, times);
    QFETCH(Counts, counts);
    QFETCH(double, measuredMmPerMin);
    RainCorrection correction({1, 1, 0.01, 100'000, ""});
    RainCorrection::Interval last;
    for (qsizetype i = 0; i < times.size(); ++i)
        last = correction.add(times[i], static_cast<std::uint16_t>(counts[i]));
    QVERIFY2(std::abs(last.measuredMmPerMin - measuredMmPerMin) < 1e-9,
             qPrintable(QString::number(last.measuredMmPerMin, 'g', 12)));
    QVERIFY(std::abs(last.correctedMm - last.rawMm) < 1e-12);
}

QTEST_APPLESS_MAIN(TstRainCorrection)
#include "tst_rain_correction.moc"
