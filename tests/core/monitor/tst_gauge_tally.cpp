// The monitor's tally of one gauge: the count's steps (forward, wrap, clear) and what a run of
// readings adds up to. Counts run 0..65534 and step 0.2 mm; the wrap window is 1000 counts.
#include "core/monitor/gauge_tally.h"
#include "core/rain/count_step.h"

#include <QTest>

#include <cmath>
#include <utility>
#include <vector>

// (ms after the first reading, count), in the order read.
using Readings = std::vector<std::pair<std::int64_t, int>>;
// Lets addColumn and QFETCH carry the type. The macro takes one argument, so the comma inside the
// pair would split the type if it were written out here instead of the alias.
Q_DECLARE_METATYPE(Readings)

class TstGaugeTally : public QObject {
    Q_OBJECT

private slots:
    void countSteps_data();
    void countSteps();
    void readings_data();
    void readings();
    void intensityByTime_data();
    void intensityByTime();
    void idleKeepsTheRainAndLetsTheWindowAge();
};

void TstGaugeTally::countSteps_data() {
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("counts");
    QTest::addColumn<bool>("clear");
    QTest::newRow("same count") << 12 << 12 << 0 << false;
    QTest::newRow("forward") << 12 << 15 << 3 << false;
    // There are 65535 count values, so the step is 0 + 65535 - 65534 = 1.
    QTest::newRow("65534 -> 0 is one tip") << 65534 << 0 << 1 << false;
    QTest::newRow("wrap at the window's edge (1000 forward)") << 64535 << 0 << 1000 << false;
    // 1001 forward is one past the window, so the step is taken as a clear and its counts are the
    // new reading itself, here 0.
    QTest::newRow("just past the window is a clear") << 64534 << 0 << 0 << true;
    QTest::newRow("clear to 0") << 500 << 0 << 0 << true;
    // After a clear the new reading is the number of tips, so 500 to 2 gives 2, not the 65037 that
    // modular subtraction would give.
    QTest::newRow("clear, then 2 tips counted from 0") << 500 << 2 << 2 << true;
    QTest::newRow("65534 -> 999 wraps") << 65534 << 999 << 1000 << false;
}

// The table holds plain ints; the casts bring them to the 16-bit counts that countStep takes,
// which hold every value up to 65534.
void TstGaugeTally::countSteps() {
    QFETCH(int, previous);
    QFETCH(int, next);
    QFETCH(int, counts);
    QFETCH(bool, clear);
    const CountStep step =
        countStep(static_cast<std::uint16_t>(previous), static_cast<std::uint16_t>(next));
    QCOMPARE(step.counts, static_cast<std::uint32_t>(counts));
    QCOMPARE(step.clear, clear);
}

using Counts = std::vector<int>;

void TstGaugeTally::readings_data() {
    QTest::addColumn<Counts>("counts"); // one reading a minute
    QTest::addColumn<int>("lastTips");
    QTest::addColumn<int>("rainCounts");
    QTest::addColumn<bool>("lastCleared");
    // With no reading before it, 40 is only the starting point for the next step, not 40 tips of
    // rain.
    QTest::newRow("first reading adds nothing") << Counts{40} << 0 << 0 << false;
    QTest::newRow("steady rain") << Counts{40, 42, 45} << 3 << 5 << false;
    // 65530 to 65534 is 4 and 65534 to 3 is 4 more, so the total is 8 and the last step 4.
    QTest::newRow("across the wrap") << Counts{65530, 65534, 3} << 4 << 8 << false;
    // Steps of 10, 0 and 4 make 14: the rain before the clear is kept. The flag belongs to the
    // last reading alone, so it is false again after 0 to 4.
    QTest::newRow("across a clear") << Counts{100, 110, 0, 4} << 4 << 14 << false;
    QTest::newRow("the clear's own reading") << Counts{100, 110, 1} << 1 << 11 << true;
}

void TstGaugeTally::readings() {
    QFETCH(Counts, counts);
    QFETCH(int, lastTips);
    QFETCH(int, rainCounts);
    QFETCH(bool, lastCleared);
    GaugeTally tally;
    GaugeTally::Totals totals;
    std::int64_t t = 1'700'000'000'000;
    for (int c : counts) {
        // Each add returns the totals so far, with tips and cleared describing only this reading's
        // step. Overwriting the variable therefore leaves the last step's values beside the whole
        // run's rain.
        totals = tally.add(t, static_cast<std::uint16_t>(c));
        t += 60'000;
    }
    QCOMPARE(totals.tips, static_cast<std::uint32_t>(lastTips));
    QCOMPARE(totals.rainCounts, static_cast<std::uint32_t>(rainCounts));
    QCOMPARE(totals.rainMm(), rainCounts * 0.2);
    QCOMPARE(totals.cleared, lastCleared);
}

void TstGaugeTally::intensityByTime_data() {
    QTest::addColumn<Readings>("readings");
    QTest::addColumn<qint64>("askedAt"); // -1: the last reading's own totals, else idle() then
    QTest::addColumn<double>("intensity");
    QTest::addColumn<bool>("implausible"); // the last reading's
    // The ten minutes before 660 s begin at 60 s and hold 100 tips, or 20 mm; times 6 that is 120
    // mm/h. The first minute's 10 tips have left.
    QTest::newRow("10 tips a minute for 11 minutes: 20 mm in 10 min")
        << Readings{{0, 0},        {60'000, 10},  {120'000, 20},  {180'000, 30},
                    {240'000, 40}, {300'000, 50}, {360'000, 60},  {420'000, 70},
                    {480'000, 80}, {540'000, 90}, {600'000, 100}, {660'000, 110}}
        << qint64(-1) << 120.0 << false;
    // A step's rain is spread evenly over its time. At 630 s the window begins at 30 s, so half of
    // the 2 mm is inside: 1 mm times 6 is 6 mm/h.
    QTest::newRow("2 mm in the first minute, then the window moves past half of it")
        << Readings{{0, 0}, {60'000, 10}} << qint64(630'000) << 6.0 << false;
    QTest::newRow("the whole step still inside at 10 minutes after its start")
        << Readings{{0, 0}, {60'000, 10}} << qint64(600'000) << 12.0 << false;
    QTest::newRow("gone once its end is 10 minutes old")
        << Readings{{0, 0}, {60'000, 10}} << qint64(660'000) << 0.0 << false;
    // Only the last 600 s of the 3600 s step are in the window: a sixth of 10 mm, times 6, is 10
    // mm/h.
    QTest::newRow("an hour's outage, 10 mm in it: 10 mm/h, not 60")
        << Readings{{0, 0}, {3'600'000, 50}} << qint64(-1) << 10.0 << false;
    QTest::newRow("line lost 7 s, then 499 tips: no bucket tips that fast")
        << Readings{{0, 100}, {1000, 100}, {8000, 599}} << qint64(-1) << 0.0 << true;
    // The 499 tips stay out of the window, so only the next 10 count: 2 mm times 6 is 12 mm/h.
    QTest::newRow("after the implausible step, rain counts again")
        << Readings{{0, 100}, {8000, 599}, {68'000, 609}} << qint64(-1) << 12.0 << false;
    QTest::newRow("a heavy shower that is possible: 20 tips in 10 s")
        << Readings{{0, 0}, {10'000, 20}} << qint64(-1) << 24.0 << false;
    // Rain is taken over the full ten minutes, not the step's own 100 ms: 0.2 mm times 6 is 1.2
    // mm/h.
    QTest::newRow("a tip within 100 ms (a short period)")
        << Readings{{0, 0}, {100, 1}} << qint64(-1) << 1.2 << false;
    QTest::newRow("two readings in one millisecond keep the window")
        << Readings{{0, 0}, {60'000, 10}, {60'000, 10}} << qint64(-1) << 12.0 << false;
    // A step of no duration cannot be spread over time, yet its tip counts whole: 11 tips are 2.2
    // mm, giving 13.2 mm/h.
    QTest::newRow("a tip at the same millisecond adds to the window")
        << Readings{{0, 0}, {60'000, 10}, {60'000, 11}} << qint64(-1) << 13.2 << false;
    // Only the step from 10 to 12 is left in the window: 0.4 mm times 6 is 2.4 mm/h. The rain
    // total still keeps all 12 tips.
    QTest::newRow("clock set back: the window starts again at this reading")
        << Readings{{0, 0}, {60'000, 10}, {30'000, 12}} << qint64(-1) << 2.4 << false;
    QTest::newRow("no tips at all") << Readings{{0, 5}, {60'000, 5}} << qint64(-1) << 0.0 << false;
}

void TstGaugeTally::intensityByTime() {
    QFETCH(Readings, readings);
    QFETCH(qint64, askedAt);
    QFETCH(double, intensity);
    QFETCH(bool, implausible);
    const std::int64_t t0 = 1'700'000'000'000;
    GaugeTally tally;
    GaugeTally::Totals last;
    std::uint32_t tips = 0;
    for (const auto& [at, count] : readings) {
        last = tally.add(t0 + at, static_cast<std::uint16_t>(count));
        tips += last.tips;
    }
    QCOMPARE(last.implausible, implausible);
    // Every tip is rain, whether or not it counts in the intensity.
    QCOMPARE(last.rainCounts, tips);
    const double got = askedAt < 0 ? last.intensityMmH : tally.idle(t0 + askedAt).intensityMmH;
    // An absolute tolerance, because shares of a step need not come out exact in binary and some
    // rows expect 0, where a relative one would allow nothing.
    QVERIFY2(std::abs(got - intensity) < 1e-9, qPrintable(QString::number(got, 'f', 12)));
}

void TstGaugeTally::idleKeepsTheRainAndLetsTheWindowAge() {
    GaugeTally tally;
    const std::int64_t t0 = 1'700'000'000'000;
    (void)tally.add(t0, 7);
    (void)tally.add(t0 + 1000, 12);
    // idle takes no reading: tips are 0, the rain stays at 5 and the last count stays 12, which is
    // why the later reading of 20 gives 8 tips.
    const GaugeTally::Totals silent = tally.idle(t0 + 2000);
    QCOMPARE(silent.rainCounts, 5u);
    QCOMPARE(silent.tips, 0u);
    QCOMPARE(silent.intensityMmH, 6.0); // 1 mm in ten minutes
    // The step ended at t0 + 1000, exactly where this window begins, so none of it is left.
    QCOMPARE(tally.idle(t0 + 1000 + 600'000).intensityMmH, 0.0);
    // Tips since the last answer count once the gauge answers again.
    QCOMPARE(tally.add(t0 + 700'000, 20).tips, 8u);
}

QTEST_APPLESS_MAIN(TstGaugeTally)
#include "tst_gauge_tally.moc"
