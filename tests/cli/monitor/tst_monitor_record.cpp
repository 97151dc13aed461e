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
    void stations_data();
    void stations();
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
    QTest::newRow("timeout: count and intensity null, neither field in Influx")
        << silent
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"north","address":5,)"
           R"("count":null,"rain_mm":2.4,"tips":0,"intensity_mm_h":null,"status":"timeout",)"
           R"("seq":17})"
        << "rain,station=north,address=5 rain_mm=2.4,tips=0i,"
           "status=\"timeout\",seq=17i 1767208997123000000";

    MonitorRecord odd = okReading();
    odd.count.reset();
    odd.status = MonitorRecord::Status::Invalid;
    odd.reason = "bad CRC in \"01 03\"\\";
    odd.station = "Hill 2,\tx=y";
    QTest::newRow("invalid with reason; names escaped")
        << odd
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"Hill 2,\u0009x=y","address":5,)"
           R"("count":null,"rain_mm":2.4,"tips":3,"intensity_mm_h":null,"status":"invalid",)"
           R"("reason":"bad CRC in \"01 03\"\\","seq":17})"
        << "rain,station=Hill\\ 2\\,\tx\\=y,address=5 rain_mm=2.4,tips=3i,"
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
                             R"("intensity_mm_h":null,"status":"port-lost","seq":17})")
        << QString::fromUtf8("rain,station=站点,address=5 rain_mm=2.4,tips=3i,"
                             "status=\"port-lost\",seq=17i "
                             "1767208997123000000");

    MonitorRecord corrected = okReading();
    corrected.corrected =
        MonitorRecord::Corrected{2.57, 3.86, "2027-01-03T17:44:04.088+00:00", true};
    QTest::newRow("a corrected gauge: the corrected rain, its intensity, its calibration")
        << corrected
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"north","address":5,)"
           R"("count":12,"rain_mm":2.4,"tips":3,"intensity_mm_h":3.6,"rain_mm_corrected":2.57,)"
           R"("intensity_corrected_mm_h":3.9,"correction":"2027-01-03T17:44:04.088+00:00",)"
           R"("correction_clamped":true,"status":"ok","seq":17})"
        << "rain,station=north,address=5 count=12i,rain_mm=2.4,tips=3i,"
           "intensity_mm_h=3.6,rain_mm_corrected=2.57,intensity_corrected_mm_h=3.9,"
           "correction=\"2027-01-03T17:44:04.088+00:00\",correction_clamped=true,"
           "status=\"ok\",seq=17i 1767208997123000000";

    MonitorRecord correctedSilent = silent;
    correctedSilent.corrected = MonitorRecord::Corrected{2.57, std::nullopt, "CAL-7", false};
    QTest::newRow("a corrected gauge that did not answer: no corrected intensity")
        << correctedSilent
        << R"({"time":"2025-12-31T19:23:17.123Z","station":"north","address":5,)"
           R"("count":null,"rain_mm":2.4,"tips":0,"intensity_mm_h":null,"rain_mm_corrected":2.57,)"
           R"("intensity_corrected_mm_h":null,"correction":"CAL-7","correction_clamped":false,)"
           R"("status":"timeout","seq":17})"
        << "rain,station=north,address=5 rain_mm=2.4,tips=0i,rain_mm_corrected=2.57,"
           "correction=\"CAL-7\",correction_clamped=false,status=\"timeout\",seq=17i "
           "1767208997123000000";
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

void TstMonitorRecord::stations_data() {
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<bool>("json");   // taken with JSON lines
    QTest::addColumn<bool>("influx"); // taken with InfluxDB lines
    QTest::newRow("north") << QByteArray("north") << true << true;
    QTest::newRow("comma, equals, space, tab, quote")
        << QByteArray("Hill 2,\tx=y\"") << true << true;
    QTest::newRow("a backslash inside: x\\y") << QByteArray("x\\y") << true << true;
    QTest::newRow("two backslashes before a letter") << QByteArray("a\\\\b") << true << true;
    QTest::newRow("UTF-8, three and four bytes")
        << QByteArray("\xE7\xAB\x99\xF0\x9F\x8C\xA7") << true << true;
    QTest::newRow("a backslash at the end: trail\\") << QByteArray("trail\\") << true << false;
    QTest::newRow("only a backslash") << QByteArray("\\") << true << false;
    QTest::newRow("backslash before a comma") << QByteArray("a\\,b") << true << false;
    QTest::newRow("backslash before a space") << QByteArray("a\\ b") << true << false;
    QTest::newRow("backslash before an equals sign") << QByteArray("a\\=b") << true << false;
    QTest::newRow("a line feed") << QByteArray("north\n") << true << false;
    QTest::newRow("a carriage return") << QByteArray("no\rrth") << true << false;
    QTest::newRow("Latin-1 byte FF") << QByteArray("st\xFF") << false << false;
    QTest::newRow("a lone continuation byte 80") << QByteArray("\x80x") << false << false;
    QTest::newRow("cut short: E7 AB") << QByteArray("\xE7\xAB") << false << false;
    QTest::newRow("overlong slash C0 AF") << QByteArray("\xC0\xAF") << false << false;
    QTest::newRow("overlong E0 80 AF") << QByteArray("\xE0\x80\xAF") << false << false;
    QTest::newRow("overlong U+07FF in three bytes: E0 9F BF")
        << QByteArray("\xE0\x9F\xBF") << false << false;
    QTest::newRow("overlong U+FFFF in four bytes: F0 8F BF BF")
        << QByteArray("\xF0\x8F\xBF\xBF") << false << false;
    QTest::newRow("U+0800, the first of three bytes: E0 A0 80")
        << QByteArray("\xE0\xA0\x80") << true << true;
    QTest::newRow("a surrogate ED A0 80") << QByteArray("\xED\xA0\x80") << false << false;
    QTest::newRow("past U+10FFFF: F4 90 80 80") << QByteArray("\xF4\x90\x80\x80") << false << false;
}

void TstMonitorRecord::stations() {
    QFETCH(QByteArray, station);
    QFETCH(bool, json);
    QFETCH(bool, influx);
    const std::string name = station.toStdString();
    QCOMPARE(stationProblem(name, false).empty(), json);
    QCOMPARE(stationProblem(name, true).empty(), influx);
    // What is taken makes a record that reads back with the same name.
    if (json) {
        MonitorRecord r = okReading();
        r.station = name;
        const auto back = parseRecordLine(jsonLine(r));
        QVERIFY(back);
        QCOMPARE(QByteArray::fromStdString(back->station), station);
    }
}

QTEST_APPLESS_MAIN(TstMonitorRecord)
#include "tst_monitor_record.moc"
