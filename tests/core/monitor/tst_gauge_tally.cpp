// The monitor's tally of one gauge: the count's steps (forward, wrap, clear) and what a run of
// readings adds up to. Counts run 0..65534 and step 0.2 mm; the wrap window is 1000 counts.
#include "core/monitor/gauge_tally.h"
#include "core/rain/count_step.h"

#include <QTest>

#include <vector>

class TstGaugeTally : public QObject {
    Q_OBJECT

private slots:
    void countSteps_data();
    void countSteps();
    void readings_data();
    void readings();
    void intensityLeavesTheWindow();
    void idleKeepsTheRainAndLetsTheWindowAge();
};

void TstGaugeTally::countSteps_data() {
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("counts");
    QTest::addColumn<bool>("clear");
    QTest::newRow("same count") << 12 << 12 << 0 << false;
    QTest::newRow("forward") << 12 << 15 << 3 << false;
    QTest::newRow("65534 -> 0 is one tip") << 65534 << 0 << 1 << false;
    QTest::newRow("wrap at the window's edge (1000 forward)") << 64535 << 0 << 1000 << false;
    QTest::newRow("just past the window is a clear") << 64534 << 0 << 0 << true;
    QTest::newRow("clear to 0") << 500 << 0 << 0 << true;
    QTest::newRow("clear, then 2 tips counted from 0") << 500 << 2 << 2 << true;
    QTest::newRow("65534 -> 999 wraps") << 65534 << 999 << 1000 << false;
}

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
    QTest::newRow("first reading adds nothing") << Counts{40} << 0 << 0 << false;
    QTest::newRow("steady rain") << Counts{40, 42, 45} << 3 << 5 << false;
    QTest::newRow("across the wrap") << Counts{65530, 65534, 3} << 4 << 8 << false;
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
        totals = tally.add(t, static_cast<std::uint16_t>(c));
        t += 60'000;
    }
    QCOMPARE(totals.tips, static_cast<std::uint32_t>(lastTips));
    QCOMPARE(totals.rainCounts, static_cast<std::uint32_t>(rainCounts));
    QCOMPARE(totals.rainMm(), rainCounts * 0.2);
    QCOMPARE(totals.cleared, lastCleared);
}

void TstGaugeTally::intensityLeavesTheWindow() {
    GaugeTally tally;
    const std::int64_t t0 = 1'700'000'000'000;
    QCOMPARE(tally.add(t0, 0).intensityMmH, 0.0);
    // 10 tips (2 mm) a minute after the start: 2 mm in the ten-minute window is 12 mm/h.
    QCOMPARE(tally.add(t0 + 60'000, 10).intensityMmH, 12.0);
    // Still inside the window just before ten minutes have passed since those tips.
    QCOMPARE(tally.add(t0 + 60'000 + 599'999, 10).intensityMmH, 12.0);
    // Gone once they are ten minutes old.
    QCOMPARE(tally.add(t0 + 60'000 + 600'000, 10).intensityMmH, 0.0);
}

void TstGaugeTally::idleKeepsTheRainAndLetsTheWindowAge() {
    GaugeTally tally;
    const std::int64_t t0 = 1'700'000'000'000;
    (void)tally.add(t0, 7);
    (void)tally.add(t0 + 1000, 12);
    const GaugeTally::Totals silent = tally.idle(t0 + 2000);
    QCOMPARE(silent.rainCounts, 5u);
    QCOMPARE(silent.tips, 0u);
    QCOMPARE(silent.intensityMmH, 6.0); // 1 mm in ten minutes
    QCOMPARE(tally.idle(t0 + 1000 + 600'000).intensityMmH, 0.0);
    // Tips since the last answer count once the gauge answers again.
    QCOMPARE(tally.add(t0 + 700'000, 20).tips, 8u);
}

QTEST_APPLESS_MAIN(TstGaugeTally)
#include "tst_gauge_tally.moc"
