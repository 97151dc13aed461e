// The monitor's records as subscribers and databases read them. The InfluxDB lines follow the
// line protocol's escaping rules (tags: comma, equals sign and space take a backslash; string
// fields: double quote and backslash).
#include "cli/monitor/monitor_record.h"

#include <QTest>

Q_DECLARE_METATYPE(MonitorRecord)

class TstMonitorRecord : public QObject {
    Q_OBJECT

private slots:
    void rendered_data();
    void rendered();
    void notRecords_data();
    void notRecords();
    void utcTimes_data();
    void utcTimes();
};

namespace {

MonitorRecord okReading() {
    MonitorRecord r;
    r.timeMs = 1'767'208'997'123; // 2025-12-31T19:23:17.123Z
    r.station = "north";
    r.address = 5;
    r.count = 12;
    r.rainCounts = 12; // 2.4 mm: 12 x 0.2 is not exact in binary
    r.tips = 3;
    r.intensityMmH = 3.5999999999999996; // 3 tips in ten minutes, as 3 x 0.2 x 6 comes out
    r.seq = 17;
    return r;
}

} // namespace

void TstMonitorRecord::rendered_data() {
    QTest::addColumn<MonitorRecord>("record");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("influx");

    QTest::newRow("ok")
        << okReading()
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"north","address":5,)"
           R"("count":12,"rain_mm":2.4,"tips":3,"intensity_mm_h":3.6,"status":"ok",)"
           R"("seq":17})"
        << "rain,station=north,address=5 count=12i,rain_mm=2.4,tips=3i,"
           "intensity_mm_h=3.6,status=\"ok\",seq=17i 1767208997123000000";

    MonitorRecord silent = okReading();
    silent.count.reset();
    silent.tips = 0;
    silent.status = MonitorRecord::Status::Timeout;
    QTest::newRow("timeout: count null, no count field")
        << silent
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"north","address":5,)"
           R"("count":null,"rain_mm":2.4,"tips":0,"intensity_mm_h":3.6,"status":"timeout",)"
           R"("seq":17})"
        << "rain,station=north,address=5 rain_mm=2.4,tips=0i,intensity_mm_h=3.6,"
           "status=\"timeout\",seq=17i 1767208997123000000";

    MonitorRecord odd = okReading();
    odd.count.reset();
    odd.status = MonitorRecord::Status::Invalid;
    odd.reason = "bad CRC in \"01 03\"\\";
    odd.station = "Hill 2,\tx=y";
    QTest::newRow("invalid with reason; names escaped")
        << odd
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"Hill 2,\u0009x=y","address":5,)"
           R"("count":null,"rain_mm":2.4,"tips":3,"intensity_mm_h":3.6,"status":"invalid",)"
           R"("reason":"bad CRC in \"01 03\"\\","seq":17})"
        << "rain,station=Hill\\ 2\\,\tx\\=y,address=5 rain_mm=2.4,tips=3i,intensity_mm_h=3.6,"
           "status=\"invalid\",reason=\"bad CRC in \\\"01 03\\\"\\\\\",seq=17i "
           "1767208997123000000";

    MonitorRecord afterLoss = okReading();
    afterLoss.dropped = 4;
    QTest::newRow("records lost before this one")
        << afterLoss
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"north","address":5,)"
           R"("count":12,"rain_mm":2.4,"tips":3,"intensity_mm_h":3.6,"status":"ok",)"
           R"("seq":17,"dropped":4})"
        << "rain,station=north,address=5 count=12i,rain_mm=2.4,tips=3i,"
           "intensity_mm_h=3.6,status=\"ok\",seq=17i,dropped=4i 1767208997123000000";

    MonitorRecord lost = okReading();
    lost.count.reset();
    lost.status = MonitorRecord::Status::PortLost;
    lost.station = "站点";
    QTest::newRow("port-lost, a name in UTF-8")
        << lost
        << QString::fromUtf8(R"({"time":"2025-12-31T19:23:17.123Z","station":"站点",)"
                             R"("address":5,"count":null,"rain_mm":2.4,"tips":3,)"
                             R"("intensity_mm_h":3.6,"status":"port-lost","seq":17})")
        << QString::fromUtf8("rain,station=站点,address=5 rain_mm=2.4,tips=3i,"
                             "intensity_mm_h=3.6,status=\"port-lost\",seq=17i "
                             "1767208997123000000");
}

void TstMonitorRecord::rendered() {
    QFETCH(MonitorRecord, record);
    QFETCH(QString, json);
    QFETCH(QString, influx);
    QCOMPARE(QString::fromStdString(jsonLine(record)), json);
    QCOMPARE(QString::fromStdString(influxLine(record)), influx);
    // The spool keeps the JSON line; the influx output renders it again from there.
    const auto back = parseRecordLine(jsonLine(record));
    QVERIFY(back);
    QCOMPARE(QString::fromStdString(influxLine(*back)), influx);
}

void TstMonitorRecord::notRecords_data() {
    QTest::addColumn<QString>("line");
    QTest::newRow("empty") << "";
    QTest::newRow("not JSON") << "seq=3";
    QTest::newRow("an array") << "[1,2]";
    QTest::newRow("no seq")
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"n","address":5,)"
           R"("count":1,"rain_mm":0,"tips":0,"intensity_mm_h":0,"status":"ok"})";
    QTest::newRow("unknown status")
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"n","address":5,"count":1,)"
           R"("rain_mm":0,"tips":0,"intensity_mm_h":0,"status":"fine","seq":1})";
    QTest::newRow("count out of range")
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"n","address":5,"count":70000,)"
           R"("rain_mm":0,"tips":0,"intensity_mm_h":0,"status":"ok","seq":1})";
}

void TstMonitorRecord::notRecords() {
    QFETCH(QString, line);
    QVERIFY(!parseRecordLine(line.toStdString()));
}

void TstMonitorRecord::utcTimes_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("leap day") << qint64(951'782'400'001) << "2000-02-29T00:00:00.001Z";
    QTest::newRow("before the epoch") << qint64(-1) << "1969-12-31T23:59:59.999Z";
}

void TstMonitorRecord::utcTimes() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(rfc3339Utc(ms)), text);
}

QTEST_APPLESS_MAIN(TstMonitorRecord)
#include "tst_monitor_record.moc"
