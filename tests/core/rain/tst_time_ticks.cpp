// The chart's time ticks: round steps a reader expects, at round local times.
#include "core/rain/time_ticks.h"

#include <QtTest>

namespace {
constexpr qint64 kS = 1000;
constexpr qint64 kMin = 60 * kS;
constexpr qint64 kH = 60 * kMin;
constexpr qint64 kDay = 24 * kH;
constexpr qint64 kBeijing = 8 * kH;
// 2027-01-03T17:30:38+08:00, the start of the range that gave 17:30:38, 17:33:08.
constexpr qint64 kOdd = 1'798'968'638'000;
} // namespace

class TstTimeTicks : public QObject {
    Q_OBJECT
private slots:
    void step_data() {
        QTest::addColumn<qint64>("span");
        QTest::addColumn<int>("most");
        QTest::addColumn<qint64>("step");
        QTest::newRow("10 s, 11 ticks: 1 s") << 10 * kS << 11 << kS;
        QTest::newRow("10 s, 10 ticks: 2 s") << 10 * kS << 10 << 2 * kS;
        QTest::newRow("1 min, 5 ticks: 15 s") << kMin << 5 << 15 * kS;
        QTest::newRow("10 min, 6 ticks: 2 min") << 10 * kMin << 6 << 2 * kMin;
        QTest::newRow("10 min, 5 ticks: 5 min, not 2 min 30") << 10 * kMin << 5 << 5 * kMin;
        QTest::newRow("8 min, 7 ticks: 2 min") << 8 * kMin << 7 << 2 * kMin;
        QTest::newRow("1 h, 7 ticks: 10 min") << kH << 7 << 10 * kMin;
        QTest::newRow("1 h, 4 ticks: 30 min") << kH << 4 << 30 * kMin;
        QTest::newRow("24 h, 9 ticks: 3 h") << 24 * kH << 9 << 3 * kH;
        QTest::newRow("24 h, 4 ticks: 12 h") << 24 * kH << 4 << 12 * kH;
        QTest::newRow("a week, 8 ticks: a day") << 7 * kDay << 8 << kDay;
        QTest::newRow("a week, 3 ticks: 5 days") << 7 * kDay << 3 << 5 * kDay;
        QTest::newRow("20 years, 2 ticks: 5000 days") << 7305 * kDay << 2 << 5000 * kDay;
        QTest::newRow("beyond every step: the largest") << 100'000 * kDay << 2 << 10'000 * kDay;
        QTest::newRow("fewer than 2 ticks asked: 2") << kMin << 0 << kMin;
    }
    void step() {
        QFETCH(qint64, span);
        QFETCH(int, most);
        QFETCH(qint64, step);
        QCOMPARE(timeTickStep(span, most), step);
    }

    void ticks_data() {
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QList<qint64>>("ticks"); // after from
        using T = QList<qint64>;
        // 17:30:38 to 17:38:38 at 2 min: 17:32, 17:34, 17:36, 17:38.
        QTest::newRow("round minutes from 17:30:38")
            << kOdd << kOdd + 8 * kMin << 2 * kMin << kBeijing
            << T{82 * kS, 202 * kS, 322 * kS, 442 * kS};
        QTest::newRow("a range that starts and ends on a tick has both")
            << kOdd - 38 * kS << kOdd - 38 * kS + 4 * kMin << 2 * kMin << kBeijing
            << T{0, 2 * kMin, 4 * kMin};
        // 17:30:38+08:00 is 09:30:38 UTC: six-hourly ticks fall at 18:00 and 00:00 local,
        // not at 12:00 and 18:00 UTC.
        QTest::newRow("hours counted in local time")
            << kOdd << kOdd + 12 * kH << 6 * kH << kBeijing
            << T{29 * kMin + 22 * kS, 6 * kH + 29 * kMin + 22 * kS};
        QTest::newRow("the same in UTC")
            << kOdd << kOdd + 12 * kH << 6 * kH << qint64(0)
            << T{2 * kH + 29 * kMin + 22 * kS, 8 * kH + 29 * kMin + 22 * kS};
        QTest::newRow("days at local midnight")
            << kOdd << kOdd + 2 * kDay << kDay << kBeijing
            << T{6 * kH + 29 * kMin + 22 * kS, kDay + 6 * kH + 29 * kMin + 22 * kS};
        QTest::newRow("a half-hour zone keeps round minutes")
            << kOdd << kOdd + kH << 15 * kMin << qint64(5 * kH + 30 * kMin)
            << T{14 * kMin + 22 * kS, 29 * kMin + 22 * kS, 44 * kMin + 22 * kS,
                 59 * kMin + 22 * kS};
        QTest::newRow("a range before 1970 in local time")
            << qint64(-kH - 1) << qint64(0) << kH << qint64(0) << T{1, kH + 1};
        QTest::newRow("an empty range") << kOdd << kOdd - 1 << kMin << kBeijing << T{};
    }
    void ticks() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, step);
        QFETCH(qint64, offset);
        QFETCH(QList<qint64>, ticks);
        QList<qint64> got;
        for (const std::int64_t t : timeTicks(from, to, step, offset))
            got << t - from;
        QCOMPARE(got, ticks);
    }
};

QTEST_APPLESS_MAIN(TstTimeTicks)
#include "tst_time_ticks.moc"
