// What the page shows of each gauge, from the records as the monitor makes them: today's rain
// starts again at the local midnight, the last hour lets go of older minutes, a gauge that
// stops answering keeps its rain and loses its count, and the exchanges add up by outcome.
#include "cli/monitor/status_board.h"

#include <QTest>

namespace {
constexpr std::int64_t kHour = 3'600'000;
// Where the days start here: a made-up local midnight, 2027-01-03T08:00Z.
constexpr std::int64_t kMidnight = 1'798'992'000'000 - 8 * kHour;

std::int64_t dayStart(std::int64_t ms) {
    constexpr std::int64_t kDay = 24 * kHour;
    const std::int64_t since = ms - kMidnight;
    // Rounded down, before kMidnight too.
    return kMidnight + (since / kDay - (since % kDay < 0 ? 1 : 0)) * kDay;
}

MonitorRecord reading(int address, std::int64_t timeMs, std::uint16_t count, std::uint32_t tips,
                      std::uint32_t rainCounts) {
    MonitorRecord r;
    r.address = address;
    r.timeMs = timeMs;
    r.count = count;
    r.tips = tips;
    r.rainCounts = rainCounts;
    r.intensityMmH = 1.5;
    return r;
}
} // namespace

class TstStatusBoard : public QObject {
    Q_OBJECT

private slots:
    void todayAndTheLastHour();
    void aGaugeThatStopsAnswering();
    void localMidnight();
    void anEarlierRunsRainIsRecalled();
};

void TstStatusBoard::todayAndTheLastHour() {
    StatusBoard board("north", {5, 1}, dayStart);
    // Gauges in the order they are read, before any reading.
    StationStatus s = board.status(kMidnight);
    QCOMPARE(s.gauges.size(), std::size_t(2));
    QCOMPARE(s.gauges[0].address, 5);
    QVERIFY(!s.gauges[0].rainTodayMm);

    const std::int64_t evening = kMidnight - 2 * kHour; // 22:00 the day before
    board.note(reading(1, evening, 100, 0, 0));
    board.note(reading(1, evening + kHour + 30 * 60'000, 110, 10, 10));    // 23:30
    board.note(reading(1, evening + 2 * kHour + 10 * 60'000, 113, 3, 13)); // 00:10
    s = board.status(evening + 2 * kHour + 10 * 60'000);
    const GaugeStatus& g = s.gauges[1];
    QCOMPARE(g.address, 1);
    QCOMPARE(*g.count, 113);
    QCOMPARE(g.rainMm, 2.6);
    // After midnight: only the 3 tips of the new day.
    QCOMPARE(*g.rainTodayMm, 0.6);
    // 23:30 and 00:10 are within the hour: 13 tips.
    QCOMPARE(*g.rainLastHourMm, 2.6);

    // 01:00: the tips of 23:30 are more than an hour old, those of 00:10 not.
    board.note(reading(1, kMidnight + kHour, 114, 1, 14));
    s = board.status(kMidnight + kHour);
    QCOMPARE(*s.gauges[1].rainLastHourMm, 0.8);
    QCOMPARE(*s.gauges[1].rainTodayMm, 0.8);
    QCOMPARE(s.gauges[1].exchanges.at("ok"), std::uint64_t(4));

    // The clock set back to 23:50: the minutes "ahead" are dropped, not kept, and it is the
    // day before again.
    board.note(reading(1, kMidnight - 10 * 60'000, 115, 1, 15));
    s = board.status(kMidnight - 10 * 60'000);
    QCOMPARE(*s.gauges[1].rainLastHourMm, 0.2);
    QCOMPARE(*s.gauges[1].rainTodayMm, 0.2);
}

void TstStatusBoard::aGaugeThatStopsAnswering() {
    StatusBoard board("north", {1}, dayStart);
    board.note(reading(1, kMidnight + kHour, 40, 0, 0));
    board.note(reading(1, kMidnight + kHour + 1000, 45, 5, 5));
    MonitorRecord silent;
    silent.address = 1;
    silent.timeMs = kMidnight + kHour + 2000;
    silent.status = MonitorRecord::Status::Timeout;
    silent.rainCounts = 5;
    silent.seq = 9;
    board.note(silent);
    // Silent from the start: no figures for today or the hour, rather than zeros.
    StatusBoard fresh("north", {1}, dayStart);
    fresh.note(silent);
    QVERIFY(!fresh.status(silent.timeMs).gauges[0].rainTodayMm);
    QVERIFY(!fresh.status(silent.timeMs).gauges[0].rainLastHourMm);
    const StationStatus s = board.status(kMidnight + kHour + 2500);
    const GaugeStatus& g = s.gauges[0];
    QCOMPARE(g.lastStatus, "timeout");
    QCOMPARE(*g.lastMs, kMidnight + kHour + 2000);
    // Its last reading with a count stays when that was, and what fell stays counted.
    QCOMPARE(*g.lastOkMs, kMidnight + kHour + 1000);
    QVERIFY(!g.count);
    QVERIFY(!g.intensityMmH);
    QCOMPARE(g.rainMm, 1.0);
    QCOMPARE(*g.rainTodayMm, 1.0);
    QCOMPARE(g.exchanges.at("ok"), std::uint64_t(2));
    QCOMPARE(g.exchanges.at("timeout"), std::uint64_t(1));
    QCOMPARE(s.lastSeq, std::uint64_t(9));

    // Still silent after the next midnight and an hour on: nothing today, nothing in the hour.
    silent.timeMs = kMidnight + 24 * kHour + 5000;
    board.note(silent);
    GaugeStatus later = board.status(silent.timeMs).gauges[0];
    QCOMPARE(*later.rainTodayMm, 0.0);
    QCOMPARE(*later.rainLastHourMm, 0.0);
    QCOMPARE(later.rainMm, 1.0);
}

void TstStatusBoard::localMidnight() {
    // UTC+8 without summer time, and New York across the start of its summer time (a day of
    // 23 hours: its midnight is still 05:00 UTC).
    qputenv("TZ", "CST-8");
    tzset();
    // 2027-01-03T16:00Z is midnight in Beijing.
    QCOMPARE(localDayStartMs(1'798'992'000'000 + 5 * kHour), 1'798'992'000'000);
    QCOMPARE(localDayStartMs(1'798'992'000'000 - 9 * kHour), 1'798'992'000'000 - 24 * kHour);
    qputenv("TZ", "EST5EDT,M3.2.0,M11.1.0");
    tzset();
    // 2027-03-14 is the day the clocks go forward: it ends 23 hours after it began.
    const std::int64_t march14 = 1'805'000'400'000; // 2027-03-14T05:00:00Z, local midnight
    QCOMPARE(localDayStartMs(march14 + 22 * kHour - 1), march14);
    QCOMPARE(localDayStartMs(march14 + 23 * kHour), march14 + 23 * kHour);
}

QTEST_GUILESS_MAIN(TstStatusBoard)
// A monitor restarted at noon: the morning's rain is the archive's, and the page's "today"
// and "last hour" must hold it, while the rain "since the start" and the last reading stay
// this run's own.
void TstStatusBoard::anEarlierRunsRainIsRecalled() {
    StatusBoard board("north", {1, 2}, dayStart);
    const std::int64_t noon = kMidnight + 12 * kHour;
    board.recall(1, kMidnight - kHour, 50, true);  // yesterday: counts for neither
    board.recall(1, kMidnight, 40, true);          // the morning as one day's total
    board.recall(1, noon - 30 * 60'000, 5, true);  // inside the last hour
    board.recall(1, noon - 10 * 60'000, 7, false); // not counted: a time-out's tips
    board.recall(9, noon - 10 * 60'000, 3, true);  // a gauge this run does not read
    StationStatus s = board.status(noon);
    QCOMPARE(*s.gauges[0].rainTodayMm, 9.0);    // 45 tips
    QCOMPARE(*s.gauges[0].rainLastHourMm, 1.0); // 5 tips
    QVERIFY(!s.gauges[0].lastStatus.size());
    QVERIFY(!s.gauges[0].count);
    QCOMPARE(s.gauges[0].rainMm, 0.0);
    QVERIFY(!s.gauges[1].rainTodayMm); // nothing recalled, nothing read: not known
    QCOMPARE(s.gauges.size(), std::size_t(2));

    board.note(reading(1, noon, 200, 2, 2));
    s = board.status(noon);
    QCOMPARE(*s.gauges[0].rainTodayMm, 9.4);
    QCOMPARE(*s.gauges[0].rainLastHourMm, 1.4);
    QCOMPARE(s.gauges[0].rainMm, 0.4);
    QCOMPARE(*s.gauges[0].count, 200);
}

#include "tst_status_board.moc"
