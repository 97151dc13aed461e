// Decimation against the full series: whatever the zoom, every pixel column keeps its
// lowest and highest point, and no line is drawn across a gap that a pixel can show.
#include "core/rain/rain_series.h"
#include "core/rain/rain_view.h"

#include <QtTest>

#include <algorithm>
#include <random>

namespace {

constexpr qint64 kStart = 1'777'600'000'000;

// Rain with showers, single-reading spikes of no value, gaps, a clear and a wrap.
RainSeries stormySeries(std::size_t n) {
    RainSeries s;
    std::mt19937 random(7);
    qint64 t = kStart;
    unsigned count = 65000;
    for (std::size_t i = 0; i < n; ++i) {
        t += 50 + int(random() % 3);
        if (i % 50'000 == 49'999)
            t += 30'000; // the port lost for half a minute
        if (i == n / 2)
            count = 0; // cleared
        if (random() % 9 == 0 || (i / 5000) % 3 == 0)
            count = (count + random() % 3) % 65535;
        if (i % 7919 == 7918) {
            s.add(t, 0xFFFF);
            continue;
        }
        s.add(t, static_cast<std::uint16_t>(count));
    }
    return s;
}

int columnOf(qint64 t, qint64 from, qint64 to, int columns) {
    // The column whose range [from + span*c/columns, from + span*(c+1)/columns) holds t.
    int c = int((t - from) * columns / (to - from));
    c = std::clamp(c, 0, columns - 1);
    while (c > 0 && t < from + (to - from) * c / columns)
        --c;
    while (c + 1 < columns && t >= from + (to - from) * (c + 1) / columns)
        ++c;
    return c;
}

// A point of that value drawn within the column (ties may be drawn at another of
// their times).
bool drawn(const std::vector<PlotRun>& runs, double value, int column, qint64 from, qint64 to,
           int columns) {
    for (const PlotRun& run : runs)
        for (const PlotPoint& p : run)
            if (p.value == value && p.timeMs >= from && p.timeMs <= to &&
                columnOf(p.timeMs, from, to, columns) == column)
                return true;
    return false;
}

bool near(const PlotPoint& p, qint64 timeMs, double value) {
    return p.timeMs == timeMs && qAbs(p.value - value) < 1e-9;
}

} // namespace

class TstRainView : public QObject {
    Q_OBJECT
private slots:
    void columnsKeepTheirExtremes_data() {
        QTest::addColumn<double>("fromPart"); // of the series' time span
        QTest::addColumn<double>("toPart");
        QTest::addColumn<int>("columns");
        QTest::newRow("all, 900 columns") << 0.0 << 1.0 << 900;
        QTest::newRow("all, 7 columns") << 0.0 << 1.0 << 7;
        QTest::newRow("around the clear") << 0.45 << 0.55 << 640;
        QTest::newRow("a few seconds") << 0.3 << 0.3001 << 500;
        QTest::newRow("across a gap") << 0.24 << 0.26 << 1200;
    }

    void columnsKeepTheirExtremes() {
        QFETCH(double, fromPart);
        QFETCH(double, toPart);
        QFETCH(int, columns);
        const RainSeries s = stormySeries(200'000);
        const qint64 first = s.time(0);
        const qint64 span = s.time(s.size() - 1) - first;
        const qint64 from = first + qint64(span * fromPart);
        const qint64 to = first + qint64(span * toPart);
        const DecimatedRain view = decimate(s, from, to, columns);

        // The extremes of every column, from the full series.
        struct Column {
            std::size_t minLevel, maxLevel, minRate, maxRate;
            bool used = false;
        };
        std::vector<Column> expected(std::size_t(columns), Column{});
        std::size_t inView = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s.time(i) < from || s.time(i) > to)
                continue;
            ++inView;
            Column& c = expected[std::size_t(columnOf(s.time(i), from, to, columns))];
            if (!c.used) {
                c = {i, i, i, i, true};
                continue;
            }
            if (s.levelMm(i) < s.levelMm(c.minLevel))
                c.minLevel = i;
            if (s.levelMm(i) > s.levelMm(c.maxLevel))
                c.maxLevel = i;
            if (s.intensity(i) < s.intensity(c.minRate))
                c.minRate = i;
            if (s.intensity(i) > s.intensity(c.maxRate))
                c.maxRate = i;
        }
        QVERIFY(inView > 10);
        std::size_t drawnPoints = 0;
        for (const PlotRun& run : view.level)
            drawnPoints += run.size();
        // Two points a column at most, and the neighbours on either side.
        QVERIFY2(drawnPoints <= std::size_t(2 * columns + 2),
                 qPrintable(QString::number(drawnPoints)));
        for (int k = 0; k < columns; ++k) {
            const Column& c = expected[std::size_t(k)];
            if (!c.used)
                continue;
            for (std::size_t i : {c.minLevel, c.maxLevel})
                QVERIFY2(drawn(view.level, s.levelMm(i), k, from, to, columns),
                         qPrintable(QString("column %1, point %2").arg(k).arg(i)));
            for (std::size_t i : {c.minRate, c.maxRate})
                QVERIFY2(drawn(view.intensity, double(s.intensity(i)), k, from, to, columns),
                         qPrintable(QString("column %1, point %2").arg(k).arg(i)));
        }

        // No run steps over a gap or a clear whose two sides lie in different columns.
        const auto crosses = [&](const std::vector<PlotRun>& runs, qint64 before, qint64 after) {
            for (const PlotRun& run : runs)
                for (std::size_t k = 1; k < run.size(); ++k)
                    if (run[k - 1].timeMs <= before && run[k].timeMs >= after)
                        return true;
            return false;
        };
        const auto columnApart = [&](std::size_t i) {
            return s.time(i) > from && s.time(i - 1) < to &&
                   columnOf(s.time(i - 1), from, to, columns) !=
                       columnOf(s.time(i), from, to, columns);
        };
        for (std::size_t start : s.runStarts())
            if (start > 0 && columnApart(start)) {
                QVERIFY(!crosses(view.level, s.time(start - 1), s.time(start)));
                QVERIFY(!crosses(view.intensity, s.time(start - 1), s.time(start)));
            }
        for (std::size_t clear : s.clears())
            if (columnApart(clear))
                QVERIFY(!crosses(view.level, s.time(clear - 1), s.time(clear)));
    }

    // The lines reach the plot's edges: the nearest point outside the view on each side.
    void neighboursOutsideTheView() {
        RainSeries s;
        for (int i = 0; i < 10; ++i)
            s.add(kStart + i * 1000, std::uint16_t(i));
        const DecimatedRain view = decimate(s, kStart + 3500, kStart + 6500, 100);
        QCOMPARE(view.level.size(), std::size_t(1));
        QVERIFY(near(view.level[0].front(), kStart + 3000, 0.6));
        QVERIFY(near(view.level[0].back(), kStart + 7000, 1.4));
        QCOMPARE(view.level[0].size(), std::size_t(5));
    }

    // The 65535 of a quiet minute: two runs, no point above the rain.
    void noValueIsAGap() {
        RainSeries s;
        const int counts[] = {10, 11, 0xFFFF, 12, 13};
        for (int i = 0; i < 5; ++i)
            s.add(kStart + i * 1000, std::uint16_t(counts[i]));
        const DecimatedRain view = decimate(s, kStart, kStart + 4000, 400);
        QCOMPARE(view.level.size(), std::size_t(2));
        QCOMPARE(view.intensity.size(), std::size_t(2));
        QVERIFY(near(view.level[0].back(), kStart + 1000, 2.2));
        QVERIFY(near(view.level[1].front(), kStart + 3000, 2.4));
        QCOMPARE(view.levelMax, 2.6);
    }

    // A clear is marked where the view holds its first point, at either edge too.
    void clearsInView_data() {
        QTest::addColumn<qint64>("from"); // ms after kStart
        QTest::addColumn<qint64>("to");
        QTest::addColumn<QList<qint64>>("marks");
        using M = QList<qint64>;
        QTest::newRow("the whole series") << qint64(0) << qint64(6000) << M{2000, 5000};
        QTest::newRow("a clear at the view's first point")
            << qint64(2000) << qint64(4000) << M{2000};
        QTest::newRow("a clear at the view's last point")
            << qint64(3000) << qint64(5000) << M{5000};
        QTest::newRow("the view begins just after a clear")
            << qint64(2001) << qint64(6000) << M{5000};
        QTest::newRow("the view ends just before a clear") << qint64(0) << qint64(4999) << M{2000};
        QTest::newRow("a view between clears") << qint64(2500) << qint64(4500) << M{};
    }
    void clearsInView() {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(QList<qint64>, marks);
        RainSeries s;
        const int counts[] = {500, 501, 0, 1, 2, 0, 1};
        for (int i = 0; i < 7; ++i)
            s.add(kStart + i * 1000, std::uint16_t(counts[i]));
        QList<qint64> got;
        for (std::int64_t t : decimate(s, kStart + from, kStart + to, 600).clears)
            got << t - kStart;
        QCOMPARE(got, marks);
    }

    void clearsBreakTheLevel() {
        RainSeries s;
        const int counts[] = {500, 501, 0, 1, 2, 0, 1};
        for (int i = 0; i < 7; ++i)
            s.add(kStart + i * 1000, std::uint16_t(counts[i]));
        const DecimatedRain view = decimate(s, kStart, kStart + 6000, 600);
        QCOMPARE(view.level.size(), std::size_t(3));
        QCOMPARE(view.intensity.size(), std::size_t(1));
        const RainViewSummary summary = summarize(s, kStart + 2000, kStart + 6000);
        QCOMPARE(summary.last - summary.first, std::size_t(5));
        QVERIFY(qAbs(summary.totalMm - 0.6) < 1e-9);
    }

    void emptyView() {
        RainSeries s;
        QVERIFY(decimate(s, kStart, kStart + 1000, 100).level.empty());
        s.add(kStart, 5);
        const RainViewSummary summary = summarize(s, kStart + 10, kStart + 1000);
        QCOMPARE(summary.first, summary.last);
        QCOMPARE(summary.totalMm, 0.0);
    }
};

QTEST_APPLESS_MAIN(TstRainView)
#include "tst_rain_view.moc"
