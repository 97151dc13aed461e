// The rain series from the first value on: which readings become points, where the line
// breaks, where clears are marked, and what the cumulative curve and the intensity read.
#include "core/rain/rain_series.h"
#include "core/rain/rain_view.h"

#include <QtTest>

#include <limits>

namespace {

struct Step {
    qint64 dtMs; // after the reading before
    int count;
};
using Steps = QList<Step>;
using Marks = QList<qsizetype>;
using Values = QList<double>;
// (point, mm/min)
using Rates = QList<QPair<qsizetype, double>>;

constexpr qint64 kStart = 1'777'600'000'000; // 2026-05-01

RainSeries seriesOf(const Steps& steps) {
    RainSeries s;
    qint64 t = kStart;
    for (const Step& step : steps) {
        t += step.dtMs;
        s.add(t, static_cast<std::uint16_t>(step.count));
    }
    return s;
}

Steps everySecond(int first, int n, int perStep = 1) {
    Steps steps;
    for (int i = 0; i < n; ++i)
        steps.append({i == 0 ? 0 : 1000, first + i * perStep});
    return steps;
}

Marks marksOf(const std::vector<std::size_t>& v) {
    Marks m;
    for (std::size_t i : v)
        m.append(qsizetype(i));
    return m;
}

Values levels(const RainSeries& s) {
    Values v;
    for (std::size_t i = 0; i < s.size(); ++i)
        v.append(s.levelMm(i));
    return v;
}

Values mmFrom(int first, int n) {
    Values v;
    for (int i = 0; i < n; ++i)
        v.append((first + i) * 0.2);
    return v;
}

} // namespace

class TstRainSeries : public QObject {
    Q_OBJECT
private slots:
    void sequence_data() {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<Values>("mm");       // the cumulative curve at every point
        QTest::addColumn<Marks>("runStarts"); // where the line starts afresh
        QTest::addColumn<Marks>("clears");    // the first point after each clear
        QTest::addColumn<double>("rainMm");   // rain between the first and last point
        QTest::addColumn<Rates>("rates");

        // One tip a second is 0.2 mm/s, 12 mm/min once a whole minute is behind.
        QTest::newRow("steady rain")
            << everySecond(100, 70) << mmFrom(100, 70) << Marks{0} << Marks{} << 13.8
            << Rates{{0, 0}, {30, 6}, {60, 12}, {69, 12}};
        QTest::newRow("no rain") << everySecond(62, 5, 0) << Values(5, 12.4) << Marks{0} << Marks{}
                                 << 0.0 << Rates{{4, 0}};
        // 65534 -> 0 is one count: the curve keeps rising past 13,107 mm.
        QTest::newRow("wrap 65534 -> 0")
            << Steps{{0, 65532}, {1000, 65533}, {1000, 65534}, {1000, 0}, {1000, 1}}
            << Values{13106.4, 13106.6, 13106.8, 13107.0, 13107.2} << Marks{0} << Marks{} << 0.8
            << Rates{{4, 0.8}};
        QTest::newRow("wrap across several counts")
            << Steps{{0, 65500}, {1000, 20}} << Values{13100.0, 13111.0} << Marks{0} << Marks{}
            << 11.0 << Rates{{1, 11.0}};
        // The curve goes on from the cleared count; the rain before it is kept.
        QTest::newRow("clear to 0")
            << Steps{{0, 500}, {1000, 501}, {1000, 502}, {1000, 0}, {1000, 1}}
            << Values{100.0, 100.2, 100.4, 0.0, 0.2} << Marks{0} << Marks{3} << 0.6
            << Rates{{4, 0.6}};
        QTest::newRow("clear near 0, rain since")
            << Steps{{0, 800}, {1000, 2}, {1000, 3}} << Values{160.0, 0.4, 0.6} << Marks{0}
            << Marks{1} << 0.6 << Rates{};
        QTest::newRow("clear after a wrap")
            << Steps{{0, 65534}, {1000, 1}, {1000, 0}, {1000, 1}}
            << Values{13106.8, 13107.2, 0.0, 0.2} << Marks{0} << Marks{2} << 0.6 << Rates{};
        // Indistinguishable from rain through the wrap, within 1000 counts of the top.
        QTest::newRow("a fall from just below the top reads as a wrap")
            << Steps{{0, 65000}, {1000, 0}} << Values{13000.0, 13107.0} << Marks{0} << Marks{}
            << 107.0 << Rates{};
        QTest::newRow("gap of 10 s")
            << everySecond(10, 5) + Steps{{10'000, 15}, {1000, 16}} << mmFrom(10, 7) << Marks{0, 5}
            << Marks{} << 1.2 << Rates{{5, 0}, {6, 0.2}};
        QTest::newRow("2 s is no gap") << Steps{{0, 10}, {1000, 11}, {2000, 12}} << mmFrom(10, 3)
                                       << Marks{0} << Marks{} << 0.4 << Rates{};
        // 65535 is no value: no point at 13,107 mm, and the line breaks there.
        QTest::newRow("one value of 65535")
            << Steps{{0, 10}, {1000, 11}, {1000, 65535}, {1000, 12}, {1000, 13}} << mmFrom(10, 4)
            << Marks{0, 2} << Marks{} << 0.6 << Rates{{2, 0}, {3, 0.2}};
        QTest::newRow("65535 first") << Steps{{0, 65535}, {1000, 7}, {1000, 8}} << mmFrom(7, 2)
                                     << Marks{0} << Marks{} << 0.2 << Rates{};
        // A burst of uploads within milliseconds, between uploads a second apart.
        QTest::newRow("upload burst")
            << Steps{{0, 40}, {1000, 41}, {2, 41}, {1, 42}, {2, 43}, {1000, 44}, {1000, 45}}
            << Values{8.0, 8.2, 8.2, 8.4, 8.6, 8.8, 9.0} << Marks{0} << Marks{} << 1.0
            << Rates{{6, 1.0}};
        // The polling period from 1 s to 10 s: one break, then the slow period is steady.
        QTest::newRow("slower polling")
            << Steps{{0, 1}, {1000, 2}, {10'000, 3}, {10'000, 4}, {10'000, 5}} << mmFrom(1, 5)
            << Marks{0, 2} << Marks{} << 0.8 << Rates{};
        // Polling at 60 s: each point looks a whole minute back.
        QTest::newRow("polling at 60 s")
            << Steps{{0, 0}, {60'000, 5}, {60'000, 15}} << Values{0.0, 1.0, 3.0} << Marks{0}
            << Marks{} << 3.0 << Rates{{1, 1.0}, {2, 2.0}};
        // A reading dated before the newest point is left out, the others keep their times.
        QTest::newRow("clock set back")
            << Steps{{0, 1}, {1000, 2}, {-5000, 3}, {6000, 4}} << Values{0.2, 0.4, 0.8} << Marks{0}
            << Marks{} << 0.6 << Rates{};
        // The window for a wrap is 1000 counts forward through 65534 -> 0, both ends in.
        QTest::newRow("a fall of exactly the wrap window reads as a wrap")
            << Steps{{0, 65000}, {1000, 465}} << Values{13000.0, 13200.0} << Marks{0} << Marks{}
            << 200.0 << Rates{};
        QTest::newRow("a fall one count past the wrap window is a clear")
            << Steps{{0, 65000}, {1000, 466}} << Values{13000.0, 93.2} << Marks{0} << Marks{1}
            << 93.2 << Rates{};
    }

    void sequence() {
        QFETCH(Steps, steps);
        QFETCH(Values, mm);
        QFETCH(Marks, runStarts);
        QFETCH(Marks, clears);
        QFETCH(double, rainMm);
        QFETCH(Rates, rates);

        const RainSeries s = seriesOf(steps);
        const Values got = levels(s);
        QCOMPARE(got.size(), mm.size());
        for (qsizetype i = 0; i < mm.size(); ++i)
            QVERIFY2(qAbs(got[i] - mm[i]) < 1e-9,
                     qPrintable(QString("point %1: %2 mm, not %3").arg(i).arg(got[i]).arg(mm[i])));
        QCOMPARE(marksOf(s.runStarts()), runStarts);
        QCOMPARE(marksOf(s.clears()), clears);
        // Each point at its reading's own time, with the count as the gauge showed it; the
        // readings left out are those dated before the newest point, and 65535.
        qsizetype point = 0;
        qint64 t = kStart;
        qint64 newest = std::numeric_limits<qint64>::min();
        for (const Step& step : steps) {
            t += step.dtMs;
            if (step.count == 0xFFFF || t < newest)
                continue;
            newest = t;
            QVERIFY(std::size_t(point) < s.size());
            QCOMPARE(s.time(std::size_t(point)), t);
            QCOMPARE(int(s.count(std::size_t(point++))), step.count);
        }
        QCOMPARE(std::size_t(point), s.size());

        const RainViewSummary summary = summarize(s, s.time(0), s.time(s.size() - 1));
        QCOMPARE(summary.last - summary.first, s.size());
        QVERIFY2(qAbs(summary.totalMm - rainMm) < 1e-9,
                 qPrintable(QString::number(summary.totalMm)));
        for (const auto& [at, rate] : rates)
            QVERIFY2(qAbs(s.intensity(std::size_t(at)) - rate) < 1e-4,
                     qPrintable(
                         QString("point %1: %2 mm/min").arg(at).arg(s.intensity(std::size_t(at)))));
    }

    // What add() tells of each reading, and that one left out changes nothing: not the
    // line, not the count the next step starts from, not another point's time.
    void addTellsWhatBecameOfAReading() {
        RainSeries s;
        QCOMPARE(s.add(kStart, 65535), RainSeries::Added::NoValue);
        QCOMPARE(s.add(kStart + 1000, 10), RainSeries::Added::Point);
        QCOMPARE(s.add(kStart + 2000, 11), RainSeries::Added::Point);
        QCOMPARE(s.add(kStart + 500, 900), RainSeries::Added::Earlier);
        QCOMPARE(s.add(kStart + 1999, 65535), RainSeries::Added::Earlier);
        QCOMPARE(s.add(kStart + 2000, 12), RainSeries::Added::Point);
        QCOMPARE(s.add(kStart + 3000, 13), RainSeries::Added::Point);
        QCOMPARE(s.size(), std::size_t(4));
        QCOMPARE(s.time(1), kStart + 2000);
        QCOMPARE(s.time(3), kStart + 3000);
        QCOMPARE(s.levelMm(3), 13 * 0.2);
        QVERIFY(s.clears().empty());
        QCOMPARE(marksOf(s.runStarts()), Marks{0});
    }

    // A day of 50 ms polling fits the memory the chart is allowed, with room to spare.
    void dayOfPolling() {
        RainSeries s;
        for (std::int64_t i = 0; i < 1'728'000; ++i)
            s.add(kStart + i * 50, static_cast<std::uint16_t>(i / 400 % 65535));
        QCOMPARE(s.size(), std::size_t(1'728'000));
        QVERIFY2(s.memoryBytes() < 32u << 20, qPrintable(QString::number(s.memoryBytes())));
        QCOMPARE(s.runStarts().size(), std::size_t(1));
        // 20 polls a second, one tip per 400 polls: 3 tips, 0.6 mm, a minute.
        QVERIFY(qAbs(s.intensity(s.size() - 1) - 0.6) < 0.01);
    }
};

QTEST_APPLESS_MAIN(TstRainSeries)
#include "tst_rain_series.moc"
