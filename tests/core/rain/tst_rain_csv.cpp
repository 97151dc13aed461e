// The chart's CSV export read back as a spreadsheet would, and the time text it writes.
#include "core/rain/iso_time.h"
#include "core/rain/rain_csv.h"

#include <QtTest>

#include <sstream>

namespace {
constexpr qint64 kStart = 1'777'600'000'000; // 2026-05-01T01:46:40Z
}

class TstRainCsv : public QObject {
    Q_OBJECT
private slots:
    void isoTimes_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("text");
        QTest::newRow("+08:00") << kStart + 123 << 480 << "2026-05-01T09:46:40.123+08:00";
        QTest::newRow("UTC") << kStart << 0 << "2026-05-01T01:46:40.000+00:00";
        QTest::newRow("west, day before") << kStart << -300 << "2026-04-30T20:46:40.000-05:00";
        QTest::newRow("half hour") << kStart << 330 << "2026-05-01T07:16:40.000+05:30";
        QTest::newRow("leap day") << qint64(1'709'164'800'000) << 0
                                  << "2024-02-29T00:00:00.000+00:00";
        QTest::newRow("before 1970") << qint64(-1) << 0 << "1969-12-31T23:59:59.999+00:00";
    }

    void isoTimes() {
        QFETCH(qint64, ms);
        QFETCH(int, offset);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(isoTime(ms, offset)), text);
        QCOMPARE(parseIsoTime(text.toStdString()), std::optional<std::int64_t>(ms));
        // Qt reads it as the same instant.
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs).toMSecsSinceEpoch(), ms);
    }

    void notTimes_data() {
        QTest::addColumn<QString>("text");
        for (const char* t :
             {"", "2026-05-01", "2026-05-01T14:03:07", "2026-13-01T14:03:07Z",
              "2026-02-30T14:03:07Z", "2026-05-01T24:00:00Z", "2026-05-01T14:03:07.12Z",
              "2026-05-01T14:03:07+0800", "2026-05-01T14:03:07Z ", "time"})
            QTest::newRow(t) << QString(t);
    }

    void notTimes() {
        QFETCH(QString, text);
        QCOMPARE(parseIsoTime(text.toStdString()), std::nullopt);
    }

    // Each line back as the point it came from, with the offset of its own date.
    void exportReadBack() {
        RainSeries s;
        const int counts[] = {65533, 65534, 0, 1, 0xFFFF, 3, 0, 4};
        const qint64 dstChange = kStart + 2500;
        for (int i = 0; i < 8; ++i)
            s.add(kStart + i * 1000 + 7, std::uint16_t(counts[i]));
        const UtcOffsetAt offsetAt = [&](std::int64_t ms) { return ms < dstChange ? -300 : -240; };
        const QString text = QString::fromStdString(rainCsv(s, 0, s.size(), offsetAt));
        QStringList lines = text.split('\n');
        QCOMPARE(lines.takeFirst(), QString("time,count,mm,mm_per_min"));
        QCOMPARE(lines.takeLast(), QString()); // ends with a line feed
        QCOMPARE(lines.size(), 7);
        const QStringList mm = {"13106.6", "13106.8", "13107.0", "13107.2",
                                "13107.6", "0.0",     "0.8"};
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList f = lines[i].split(',');
            QCOMPARE(f.size(), 4);
            const QDateTime t = QDateTime::fromString(f[0], Qt::ISODateWithMs);
            QCOMPARE(t.toMSecsSinceEpoch(), s.time(std::size_t(i)));
            QCOMPARE(t.offsetFromUtc(), (s.time(std::size_t(i)) < dstChange ? -300 : -240) * 60);
            QCOMPARE(f[1].toInt(), int(s.count(std::size_t(i))));
            QCOMPARE(f[2], mm[i]);
            QVERIFY(qAbs(f[3].toDouble() - s.intensity(std::size_t(i))) < 0.0005);
        }
        QCOMPARE(lines[2].section(',', 1, 1), QString("0"));
        // Only a part of the series.
        QCOMPARE(QString::fromStdString(rainCsv(s, 5, 6, offsetAt)).count('\n'), 2);
    }
};

QTEST_APPLESS_MAIN(TstRainCsv)
#include "tst_rain_csv.moc"
