// The moments archive --from/--to take: as much of the records' ISO form as is wanted, local
// time (TZ) unless an offset is given, and no moment that no clock here ever showed.
#include "cli/commands/archive_time.h"

#include <QTest>

#include <cstdlib>
#include <ctime>

class TstArchiveTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Berlin: CET (+01:00) in winter, CEST (+02:00) from 2026-03-29 02:00 local.
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void moments_data();
    void moments();
};

void TstArchiveTime::moments_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("ms"); // -1: refused
    // 2027-01-03T00:00:00Z is 1798934400 s after the epoch.
    const qint64 jan3 = 1'798'934'400'000;
    QTest::newRow("a date: its local midnight") << "2027-01-03" << jan3 - 3'600'000;
    QTest::newRow("hours and minutes, local")
        << "2027-01-03T14:30" << jan3 + 13 * 3'600'000 + 1'800'000;
    QTest::newRow("a blank for the T")
        << "2027-01-03 14:30:15" << jan3 + 13 * 3'600'000 + 1'815'000;
    QTest::newRow("milliseconds, local") << "2027-01-03T00:00:00.250" << jan3 - 3'600'000 + 250;
    QTest::newRow("Z") << "2027-01-03T00:00Z" << jan3;
    QTest::newRow("an offset without seconds") << "2027-01-03T08:00+08:00" << jan3;
    QTest::newRow("a record's own time") << "2027-01-03T08:00:00.000+08:00" << jan3;
    // 2026-03-29T01:00:00Z: 02:00 CET became 03:00 CEST.
    const qint64 change = 1'774'746'000'000;
    QTest::newRow("summer time, local") << "2026-03-29T03:00" << change;
    QTest::newRow("winter time, local") << "2026-03-29T01:59" << change - 60'000;
    QTest::newRow("02:30 on the night the clocks skipped it") << "2026-03-29T02:30" << qint64(-1);
    QTest::newRow("no 30 February") << "2027-02-30" << qint64(-1);
    QTest::newRow("hour 24") << "2027-01-03T24:00" << qint64(-1);
    QTest::newRow("hours alone") << "2027-01-03T14" << qint64(-1);
    QTest::newRow("a word after the date") << "2027-01-03x" << qint64(-1);
    QTest::newRow("a number") << "1798934400" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
}

void TstArchiveTime::moments() {
    QFETCH(QString, text);
    QFETCH(qint64, ms);
    const auto got = parseArchiveTime(text.toStdString());
    if (ms < 0)
        QVERIFY2(!got, qPrintable(QString::number(got.value_or(0))));
    else
        QCOMPARE(got.value_or(-1), ms);
}

QTEST_APPLESS_MAIN(TstArchiveTime)
#include "tst_archive_time.moc"
