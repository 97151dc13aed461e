// The monitor's InfluxDB lines as InfluxDB itself takes them: Debian's influxd (1.6), started
// by the test on loopback ports with its own configuration and data folders. The lines go in
// through /write and are read back through /query: every field with its type, and station
// names with every character the line protocol escapes. Names it cannot carry are refused at
// the start (status 2). Skips when influxd is not installed.
#include "cli/monitor/monitor_record.h"
#include "tests/cli/cli_run.h"
#include "tests/support/free_port.h"
#include "tests/support/peer_process.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <csignal>
#include <map>
#include <memory>

namespace {

constexpr int kWaitMs = 30000;

QString influxdProgram() {
    QString p = QStandardPaths::findExecutable("influxd");
    if (p.isEmpty())
        p = QStandardPaths::findExecutable("influxd", {"/usr/bin", "/usr/sbin"});
    return p;
}

struct Reply {
    int status = 0;
    QByteArray body;
};

// InfluxDB of the test's own: a configuration naming its folders and two loopback ports,
// nothing reported anywhere.
class InfluxServer {
public:
    bool start() {
        for (int attempt = 0; attempt < 3; ++attempt) // a port taken meanwhile: another pair
            if (startOnce())
                return true;
        return false;
    }
    ~InfluxServer() {
        if (m_process)
            stopWithSignal(*m_process, SIGTERM);
    }
    Reply request(const QByteArray& method, const QString& pathAndQuery,
                  const QByteArray& body = {}) const {
        Reply reply;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, m_port);
        if (!s.waitForConnected(5000))
            return reply;
        s.write(method + ' ' + pathAndQuery.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n" +
                "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray all;
        const QDeadlineTimer deadline(kWaitMs);
        while (s.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            s.waitForReadyRead(200);
            all += s.readAll();
        }
        all += s.readAll();
        const int headEnd = int(all.indexOf("\r\n\r\n"));
        if (!all.startsWith("HTTP/") || headEnd < 0)
            return reply;
        reply.status = all.mid(9, 3).toInt();
        reply.body = all.mid(headEnd + 4);
        return reply;
    }
    Reply write(const QByteArray& lines) const {
        return request("POST", "/write?db=rain&precision=ns", lines);
    }
    QJsonObject query(const QString& q) const {
        QUrlQuery params;
        params.addQueryItem("db", "rain");
        params.addQueryItem("q", q);
        const Reply r = request("GET", "/query?" + params.toString(QUrl::FullyEncoded));
        return QJsonDocument::fromJson(r.body).object();
    }
    QString log() const { return m_process ? QString::fromUtf8(m_process->readAll()) : ""; }

private:
    bool startOnce() {
        // Both ports chosen while both probes listen, so that they differ.
        QTcpServer http;
        QTcpServer rpc;
        if (!http.listen(QHostAddress::LocalHost, 0) || !rpc.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = http.serverPort();
        const quint16 rpcPort = rpc.serverPort();
        http.close();
        rpc.close();
        const QString root = m_dir.path();
        const QString conf = root + "/influxdb.conf";
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(QStringLiteral("reporting-disabled = true\n"
                               "bind-address = \"127.0.0.1:%1\"\n"
                               "[meta]\n  dir = \"%2/meta\"\n"
                               "[data]\n  dir = \"%2/data\"\n  wal-dir = \"%2/wal\"\n"
                               "  query-log-enabled = false\n"
                               "[monitor]\n  store-enabled = false\n"
                               "[subscriber]\n  enabled = false\n"
                               "[continuous_queries]\n  enabled = false\n"
                               "[http]\n  bind-address = \"127.0.0.1:%3\"\n"
                               "  log-enabled = false\n")
                    .arg(rpcPort)
                    .arg(root)
                    .arg(m_port)
                    .toUtf8());
        f.close();
        if (m_process)
            stopWithSignal(*m_process, SIGTERM);
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(influxdProgram(), {"-config", conf});
        if (!m_process->waitForStarted(5000))
            return false;
        // Up once /ping answers 204.
        const QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            if (request("GET", "/ping").status == 204)
                return request("POST", "/query?q=CREATE%20DATABASE%20rain").status == 200;
            m_process->waitForFinished(100);
        }
        return false;
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

// One series of a query's answer: its tags and its rows, column by column.
QJsonArray seriesOf(const QJsonObject& answer) {
    return answer["results"].toArray().at(0).toObject()["series"].toArray();
}

struct Sim {
    QProcess process;
    QString start(const QStringList& args) { return startPtyPeer(process, ZR_SIM_PATH, args); }
    ~Sim() { stopWithSignal(process, SIGTERM); }
};

} // namespace

class TstMonitorInflux : public QObject {
    Q_OBJECT

    InfluxServer m_influx;

private slots:
    void initTestCase() {
        if (influxdProgram().isEmpty())
            QSKIP("needs Debian's influxdb (scripts/setup.sh installs it)");
        QVERIFY2(m_influx.start(), qPrintable(m_influx.log()));
    }
    void everyFieldWithItsType();
    void stationsAsTheMonitorWritesThem_data();
    void stationsAsTheMonitorWritesThem();
    void stationsInfluxCannotCarry_data();
    void stationsInfluxCannotCarry();
};

// Records of every kind, rendered here: each field arrives with the type a query expects, and
// a record without a count has neither count nor intensity (null when read back), not 0.
void TstMonitorInflux::everyFieldWithItsType() {
    MonitorRecord ok;
    ok.timeMs = 1'767'208'997'123;
    ok.station = "fields";
    ok.address = 5;
    ok.count = 12;
    ok.rainCounts = 12;
    ok.tips = 3;
    ok.intensityMmH = 3.6;
    ok.seq = 1;
    ok.dropped = 4;
    MonitorRecord bad = ok;
    bad.timeMs += 1000;
    bad.count.reset();
    bad.status = MonitorRecord::Status::Invalid;
    bad.reason = "invalid reply 05 03 02 (bad CRC) \"x\" \\";
    bad.seq = 2;
    bad.dropped = 0;
    const Reply w =
        m_influx.write(QByteArray::fromStdString(influxLine(ok) + "\n" + influxLine(bad) + "\n"));
    QVERIFY2(w.status == 204, w.body.constData());

    std::map<QString, QString> types;
    for (const QJsonValue& series : seriesOf(m_influx.query("SHOW FIELD KEYS FROM rain")))
        for (const QJsonValue& row : series.toObject()["values"].toArray())
            types[row.toArray().at(0).toString()] = row.toArray().at(1).toString();
    const std::map<QString, QString> expected{{"count", "integer"}, {"rain_mm", "float"},
                                              {"tips", "integer"},  {"intensity_mm_h", "float"},
                                              {"status", "string"}, {"reason", "string"},
                                              {"seq", "integer"},   {"dropped", "integer"}};
    QCOMPARE(types, expected);

    const QJsonArray rows = seriesOf(m_influx.query(
        "SELECT count, dropped, intensity_mm_h, rain_mm, reason, seq, status, tips FROM rain "
        "WHERE station = 'fields' ORDER BY time"));
    QCOMPARE(rows.size(), 1);
    const QJsonArray values = rows.at(0).toObject()["values"].toArray();
    QCOMPARE(values.size(), 2);
    const QJsonArray first = values.at(0).toArray(); // time, then the columns as asked
    QCOMPARE(first.at(0).toString(), "2025-12-31T19:23:17.123Z");
    QCOMPARE(first.at(1).toInt(), 12);
    QCOMPARE(first.at(2).toInt(), 4);
    QCOMPARE(first.at(3).toDouble(), 3.6);
    QCOMPARE(first.at(4).toDouble(), 2.4);
    QVERIFY(first.at(5).isNull()); // no reason for an ok reading
    QCOMPARE(first.at(6).toInt(), 1);
    QCOMPARE(first.at(7).toString(), "ok");
    QCOMPARE(first.at(8).toInt(), 3);
    const QJsonArray second = values.at(1).toArray();
    QVERIFY(second.at(1).isNull()); // no count
    QVERIFY(second.at(2).isNull()); // nothing dropped before it
    QVERIFY(second.at(3).isNull()); // no intensity without a reading
    QCOMPARE(second.at(5).toString(), QString::fromStdString(bad.reason));
    QCOMPARE(second.at(7).toString(), "invalid");
}

void TstMonitorInflux::stationsAsTheMonitorWritesThem_data() {
    QTest::addColumn<QString>("station");
    QTest::newRow("comma, equals sign and space") << "Hill 2,x=y";
    QTest::newRow("a backslash inside") << "trail\\east";
    QTest::newRow("two backslashes, then a letter") << "a\\\\b";
    QTest::newRow("a double quote and a tab") << "\"north\"\tfield";
    QTest::newRow("a hash first, as a comment would") << "#7";
    QTest::newRow("UTF-8") << QString::fromUtf8("北站 🌧");
}

// The program's own --format influx output, gauge 1 answering and gauge 5 silent: every line
// is taken, and the station comes back exactly as given.
void TstMonitorInflux::stationsAsTheMonitorWritesThem() {
    QFETCH(QString, station);
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1", "--rain", "60"});
    QVERIFY(!pty.isEmpty());
    QProcess m;
    m.start(ZR_CLI_PATH, {"--port", pty, "--retries", "0", "--timeout", "100", "monitor",
                          "--addresses", "1,5", "--every", "200ms", "--format", "influx",
                          "--station", station, "--spool", dir.filePath("spool")});
    QVERIFY(m.waitForStarted(5000));
    QByteArray out;
    const QDeadlineTimer deadline(kWaitMs);
    while (out.count('\n') < 6 && !deadline.hasExpired() && m.state() == QProcess::Running) {
        m.waitForReadyRead(200);
        out += m.readAllStandardOutput();
    }
    QVERIFY(stopWithSignal(m, SIGTERM));
    out += m.readAllStandardOutput();
    QVERIFY2(out.count('\n') >= 6, m.readAllStandardError().constData());
    QVERIFY2(!out.contains("{\""), out.constData()); // no JSON line among them

    const Reply w = m_influx.write(out);
    QVERIFY2(w.status == 204, (w.body + "\n" + out).constData());

    // Read back under its own name, the silent gauge's rows without count or intensity.
    const QJsonArray series = seriesOf(
        m_influx.query("SELECT count, intensity_mm_h, status FROM rain GROUP BY station, address"));
    int rows = 0;
    bool found = false;
    for (const QJsonValue& s : series) {
        const QJsonObject tags = s.toObject()["tags"].toObject();
        if (tags["station"].toString() != station)
            continue;
        found = true;
        for (const QJsonValue& v : s.toObject()["values"].toArray()) {
            const QJsonArray row = v.toArray();
            ++rows;
            if (tags["address"].toString() == "5") {
                QCOMPARE(row.at(3).toString(), "timeout");
                QVERIFY(row.at(1).isNull());
                QVERIFY(row.at(2).isNull());
            } else {
                QCOMPARE(row.at(3).toString(), "ok");
                QVERIFY(!row.at(1).isNull());
                QVERIFY(!row.at(2).isNull());
            }
        }
    }
    QVERIFY2(found, QJsonDocument(series).toJson().constData());
    QCOMPARE(rows, int(out.count('\n')));
}

void TstMonitorInflux::stationsInfluxCannotCarry_data() {
    QTest::addColumn<QByteArray>("station");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("jsonTakesIt"); // the JSON lines carry it as it is
    QTest::newRow("a backslash at the end: trail\\")
        << QByteArray("trail\\") << "a backslash" << true;
    QTest::newRow("a backslash before a comma") << QByteArray("a\\,b") << "a backslash" << true;
    QTest::newRow("a line break") << QByteArray("north\nsouth") << "line break" << true;
    QTest::newRow("not UTF-8: Latin-1 FC") << QByteArray("M\xFC"
                                                         "hle")
                                           << "not UTF-8" << false;
}

// Refused before anything is read or kept: status 2, nothing on stdout, the spool not made.
// With JSON lines, a name they can carry is taken as it is.
void TstMonitorInflux::stationsInfluxCannotCarry() {
    QFETCH(QByteArray, station);
    QFETCH(QString, says);
    QFETCH(bool, jsonTakesIt);
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    // Through the shell, so that the name reaches the program as these bytes, UTF-8 or not.
    QByteArray escaped;
    for (const char c : station)
        escaped += "\\0" + QByteArray::number(uchar(c), 8);
    const QString spool = dir.filePath("spool");
    const auto start = [&](QProcess& m, const QString& format) {
        m.start("/bin/sh", {"-c",
                            "exec \"$0\" --port \"$1\" monitor --addresses 1 --every 100ms "
                            "--format \"$4\" --station \"$(printf '%b' \"$2\")\" --spool \"$3\"",
                            ZR_CLI_PATH, pty, QString::fromLatin1(escaped), spool, format});
    };
    QProcess m;
    start(m, "influx");
    QVERIFY(m.waitForFinished(kWaitMs));
    QCOMPARE(m.exitCode(), 2);
    const QString err = QString::fromUtf8(m.readAllStandardError());
    QVERIFY2(err.contains("--station") && err.contains(says), qPrintable(err));
    QVERIFY(m.readAllStandardOutput().isEmpty());
    QVERIFY(!QFileInfo::exists(spool));

    QProcess json;
    start(json, "jsonl");
    QVERIFY(json.waitForStarted(5000));
    if (!jsonTakesIt) {
        QVERIFY(json.waitForFinished(kWaitMs));
        QCOMPARE(json.exitCode(), 2);
        return;
    }
    const QDeadlineTimer deadline(kWaitMs);
    while (!json.canReadLine() && !deadline.hasExpired() && json.state() == QProcess::Running)
        json.waitForReadyRead(200);
    const QByteArray line = json.readLine();
    QVERIFY(stopWithSignal(json, SIGTERM));
    QVERIFY2(!line.isEmpty(), json.readAllStandardError().constData());
    QCOMPARE(QJsonDocument::fromJson(line).object()["station"].toString().toUtf8(), station);
}

QTEST_GUILESS_MAIN(TstMonitorInflux)
#include "tst_monitor_influx.moc"
