// zr4620d-cli monitor --http as a technician and a Prometheus server meet it: the page in
// Debian's chromium (its rows, then the same page updated by itself after the next rounds),
// the metrics scraped by Debian's prometheus and checked by promtool, the token, the
// refusals before the page listens, and clients that hang, crowd or send too much while the
// readings go on. Every peer is started here on a free loopback port and ended by its pid;
// a test whose peer is not installed is skipped.
#include "tests/cli/cli_run.h"
#include "tests/support/free_port.h"
#include "tests/support/mqtt_broker.h"
#include "tests/support/peer_process.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;

QJsonObject record(const QString& line) {
    return QJsonDocument::fromJson(line.toUtf8()).object();
}

// A local time zone whose midnight is about twelve hours away, so that "today" is the whole
// run whenever the suite runs.
QString noonZone() {
    const int east = 12 - QDateTime::currentDateTimeUtc().time().hour();
    // POSIX counts the offset westward.
    return QStringLiteral("ZZZ%1").arg(-east);
}

// The monitor as a child whose stdout is read record by record.
class Monitor {
public:
    void start(const QStringList& args) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("TZ", noonZone());
        m_p.setProcessEnvironment(e);
        m_p.start(ZR_CLI_PATH, args);
        QVERIFY(m_p.waitForStarted(5000));
    }
    void take() {
        while (m_p.canReadLine())
            lines << QString::fromUtf8(m_p.readLine()).trimmed();
    }
    bool waitForRecords(int n, int timeoutMs = kWaitMs) {
        QDeadlineTimer deadline(timeoutMs);
        take();
        while (int(lines.size()) < n && !deadline.hasExpired() &&
               m_p.state() == QProcess::Running) {
            m_p.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(200))));
            take();
        }
        return int(lines.size()) >= n;
    }
    // More records than have come by now: a record shown on the page leaves after its round's
    // sync, so two rounds' worth after what is in the pipe covers it.
    bool waitForMoreRecords(int more) {
        take();
        return waitForRecords(int(lines.size()) + more);
    }
    int stop() {
        ::kill(pid_t(m_p.processId()), SIGTERM);
        if (!m_p.waitForFinished(10000)) {
            m_p.kill();
            m_p.waitForFinished();
            return -2;
        }
        take();
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }
    // The records of a gauge that carry this count (the count is unique while it rains).
    QJsonObject withCount(int address, int count) const {
        for (const QString& line : lines) {
            const QJsonObject r = record(line);
            if (r["address"].toInt() == address && !r["count"].isNull() &&
                r["count"].toInt() == count)
                return r;
        }
        return {};
    }
    ~Monitor() {
        m_p.kill();
        m_p.waitForFinished();
    }
    qint64 pid() const { return m_p.processId(); }
    bool running() const { return m_p.state() == QProcess::Running; }
    QString err() { return QString::fromUtf8(m_p.readAllStandardError()); }
    QStringList lines;

private:
    QProcess m_p;
};

struct Sim {
    QProcess process;
    QString start(const QStringList& args) { return startPtyPeer(process, ZR_SIM_PATH, args); }
    ~Sim() { stopWithSignal(process, SIGTERM); }
};

// A peer program (prometheus, chromium) ended by its own pid when the test ends.
struct Peer {
    QProcess process;
    ~Peer() { stopWithSignal(process, SIGTERM); }
};

// GET on the loopback; status -1 when nothing answered.
struct Got {
    int status = -1;
    std::string body;
};
Got get(int port, const std::string& path, const httplib::Headers& headers = {},
        int readTimeoutS = 10) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(readTimeoutS);
    auto res = client.Get(path, headers);
    if (!res)
        return {};
    return {res->status, res->body};
}

// Polls until the page answers (the monitor has started it before its first round).
bool waitForPage(int port, const std::string& path = "/api/status",
                 const httplib::Headers& headers = {}) {
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        if (get(port, path, headers).status == 200)
            return true;
        QTest::qWait(100);
    }
    return false;
}

// VmRSS (resident now) or VmHWM (the most it has been) of a process, in kB.
long memoryKb(qint64 pid, const QByteArray& field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ":"))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Sends up to bytes of data on a non-blocking socket, for at most timeoutMs; what went.
std::size_t sendAll(int fd, const std::string& data, int timeoutMs) {
    std::size_t sent = 0;
    QDeadlineTimer deadline(timeoutMs);
    while (sent < data.size() && !deadline.hasExpired()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += std::size_t(n);
        else if (errno == EAGAIN)
            QTest::qWait(5);
        else
            break; // the server hung up
    }
    return sent;
}

// receiveBuffer: the socket's receive buffer, set before the connection so that a client that
// does not read fills it with a few kB.
int rawConnect(int port, int receiveBuffer = 0) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0)
        (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// chromium's DevTools protocol over --remote-debugging-pipe: JSON messages ended by a NUL,
// read by chromium from descriptor 3 and written to descriptor 4.
class DevTools {
public:
    bool start(const QString& profileDir) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return false;
        m_write = in[1];
        m_read = out[0];
        (void)::fcntl(m_write, F_SETFD, FD_CLOEXEC);
        (void)::fcntl(m_read, F_SETFD, FD_CLOEXEC);
        const int childIn = in[0], childOut = out[1];
        m_peer.process.setChildProcessModifier([childIn, childOut] {
            // Out of the way first: either may be 3 or 4 already.
            const int a = ::fcntl(childIn, F_DUPFD, 100);
            const int b = ::fcntl(childOut, F_DUPFD, 100);
            ::dup2(a, 3);
            ::dup2(b, 4);
        });
        // Its complaints about a missing D-Bus say nothing about the page.
        m_peer.process.setStandardErrorFile(QProcess::nullDevice());
        m_peer.process.start(QStandardPaths::findExecutable("chromium"),
                             {"--headless", "--no-sandbox", "--disable-gpu",
                              "--remote-debugging-pipe", "--no-first-run",
                              "--user-data-dir=" + profileDir, "about:blank"});
        const bool started = m_peer.process.waitForStarted(10000);
        ::close(childIn);
        ::close(childOut);
        return started;
    }
    ~DevTools() {
        if (m_write >= 0)
            ::close(m_write);
        if (m_read >= 0)
            ::close(m_read);
    }
    // A command and its result; an empty object when none came in time.
    QJsonObject call(const QString& method, const QJsonObject& params = {},
                     const QString& session = {}) {
        QJsonObject message{{"id", ++m_id}, {"method", method}, {"params", params}};
        if (!session.isEmpty())
            message["sessionId"] = session;
        QByteArray bytes = QJsonDocument(message).toJson(QJsonDocument::Compact);
        bytes.append('\0');
        for (qsizetype done = 0; done < bytes.size();) {
            const ssize_t n =
                ::write(m_write, bytes.constData() + done, size_t(bytes.size() - done));
            if (n <= 0)
                return {};
            done += n;
        }
        QDeadlineTimer deadline(kWaitMs);
        while (!deadline.hasExpired()) {
            qsizetype end;
            while ((end = m_buffer.indexOf('\0')) >= 0) {
                const QJsonObject reply = QJsonDocument::fromJson(m_buffer.left(end)).object();
                m_buffer.remove(0, end + 1);
                if (reply["id"].toInt() == m_id)
                    return reply["result"].toObject();
            }
            pollfd p{m_read, POLLIN, 0};
            if (::poll(&p, 1, int(qBound(qint64(1), deadline.remainingTime(), qint64(500)))) > 0) {
                char chunk[65536];
                const ssize_t n = ::read(m_read, chunk, sizeof chunk);
                if (n <= 0)
                    return {};
                m_buffer.append(chunk, n);
            }
        }
        return {};
    }
    // A page opened on url and the session that speaks to it.
    QString open(const QString& url) {
        const QString target = call("Target.createTarget", {{"url", url}})["targetId"].toString();
        if (target.isEmpty())
            return {};
        return call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}})["sessionId"]
            .toString();
    }
    // The value of a script in the page, as JSON text it returns.
    QJsonValue evaluate(const QString& session, const QString& expression) {
        const QJsonObject result = call(
            "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}}, session);
        return result["result"].toObject()["value"];
    }

private:
    Peer m_peer;
    int m_write = -1;
    int m_read = -1;
    int m_id = 0;
    QByteArray m_buffer;
};

// The table's rows as the page shows them: the cells' text, by the row's address.
std::map<int, QStringList> rowsOf(const QJsonValue& value) {
    std::map<int, QStringList> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(value.toString().toUtf8()).array()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells << cell.toString();
        if (!cells.isEmpty())
            rows[cells[0].toInt()] = cells;
    }
    return rows;
}

const char* const kRowsScript = "JSON.stringify([...document.querySelectorAll('#gauges tr')].map("
                                "r => [...r.cells].map(c => c.textContent)))";

} // namespace

class TstMonitorPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void chromiumShowsEachGaugeAndItsUpdate();
    void screenshot();
    void prometheusScrapesTheRain();
    void theBrokerAndTheBacklog();
    void theToken();
    void refusedBeforeThePageListens_data();
    void refusedBeforeThePageListens();
    void hostileClientsLeaveTheReadingsAlone();
};

void TstMonitorPage::initTestCase() {
    // A client that is gone must not end the test by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

void TstMonitorPage::chromiumShowsEachGaugeAndItsUpdate() {
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        QSKIP("chromium is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    Sim sim;
    // Gauge 1 tips ten times a second; nobody answers at 5.
    const QString pty = sim.start({"--address", "1", "--rain", "600"});
    QVERIFY(!pty.isEmpty());
    const int port = freeTcpPort();
    Monitor m;
    // A try again and time for it, so that gauge 1 answers on a busy machine too.
    m.start({"--port", pty, "--retries", "1", "--timeout", "300", "monitor", "--addresses", "1,5",
             "--every", "1s", "--station", "north", "--spool", dir.filePath("spool"), "--http",
             QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(waitForPage(port));
    QVERIFY(m.waitForRecords(4));

    DevTools chromium;
    QVERIFY(chromium.start(dir.filePath("profile")));
    const QString session = chromium.open(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    QVERIFY2(!session.isEmpty(), "chromium opened no page");
    std::map<int, QStringList> rows;
    QDeadlineTimer deadline(kWaitMs);
    while (rows.size() < 2 && !deadline.hasExpired()) {
        rows = rowsOf(chromium.evaluate(session, kRowsScript));
        if (rows.size() < 2)
            QTest::qWait(100);
    }
    QCOMPARE(rows.size(), std::size_t(2));
    // Chinese by default, and nothing loaded from anywhere but the monitor.
    QCOMPARE(chromium.evaluate(session, "document.documentElement.lang").toString(), "zh-CN");
    QVERIFY(chromium.evaluate(session, "document.querySelector('thead').textContent")
                .toString()
                .contains("今日雨量"));
    QCOMPARE(chromium
                 .evaluate(session, "performance.getEntriesByType('resource').every(e => "
                                    "e.name.startsWith(location.origin)) && [...document.scripts]"
                                    ".every(s => !s.src)")
                 .toBool(),
             true);

    // Columns: address, status, age, count, today, last hour, intensity.
    const QStringList one = rows[1];
    QCOMPARE(one.size(), 7);
    QCOMPARE(one[1], "正常");
    const int firstCount = one[3].toInt();
    // The page may show a reading whose record is still on its way out.
    QVERIFY(m.waitForMoreRecords(4));
    const QJsonObject shown = m.withCount(1, firstCount);
    QVERIFY2(!shown.isEmpty(), qPrintable(one.join('|')));
    const QString rain = QString::number(shown["rain_mm"].toDouble(), 'f', 1);
    QCOMPARE(one[4], rain); // today: all of this run
    QCOMPARE(one[5], rain); // the last hour: all of it too
    bool isNumber = false;
    QVERIFY(one[6].toDouble(&isNumber) >= 0 && isNumber);
    const QStringList five = rows[5];
    QCOMPARE(five[1], "无应答");
    QCOMPARE(five[3], "–");
    QCOMPARE(five[4], "–");

    // The plots from the archive's hours: gauge 1's rain drawn, and of gauge 5, silent all
    // along, nothing, not a line at 0 mm.
    QString drawn;
    deadline.setRemainingTime(kWaitMs);
    while (!(drawn.toDouble() > 0) && !deadline.hasExpired()) {
        drawn = chromium
                    .evaluate(session, "(document.querySelector('#plot-1 svg') || {dataset: {}})"
                                       ".dataset.totalMm || ''")
                    .toString();
        if (!(drawn.toDouble() > 0))
            QTest::qWait(200);
    }
    QVERIFY2(drawn.toDouble() > 0, qPrintable(drawn));
    QCOMPARE(
        chromium.evaluate(session, "document.querySelectorAll('#plot-5 polyline').length").toInt(),
        0);
    QVERIFY(chromium.evaluate(session, "document.querySelector('#plot-5 svg').textContent")
                .toString()
                .contains("无读数"));

    // The same document, never reloaded, shows the later rounds by itself.
    QVERIFY(chromium.evaluate(session, "window.zrSamePage = 42").toInt() == 42);
    int laterCount = firstCount;
    deadline.setRemainingTime(kWaitMs);
    while (laterCount == firstCount && !deadline.hasExpired()) {
        QTest::qWait(200);
        laterCount = rowsOf(chromium.evaluate(session, kRowsScript))[1].value(3).toInt();
    }
    QVERIFY2(laterCount > firstCount, qPrintable(QString::number(laterCount)));
    QCOMPARE(chromium.evaluate(session, "window.zrSamePage").toInt(), 42);
    QVERIFY(m.waitForMoreRecords(4));
    QVERIFY(!m.withCount(1, laterCount).isEmpty());
    QCOMPARE(m.stop(), 0);
}

void TstMonitorPage::screenshot() {
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        QSKIP("chromium is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1,2,3", "--rain", "120"});
    QVERIFY(!pty.isEmpty());
    const int port = freeTcpPort();
    Monitor m;
    m.start({"--port", pty, "--retries", "0", "--timeout", "100", "monitor", "--addresses",
             "1,2,3,4", "--every", "500ms", "--station", "north", "--spool", dir.filePath("spool"),
             "--http", QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(waitForPage(port));
    QVERIFY(m.waitForRecords(8));
    // ZR_SCREENSHOT keeps the picture (for docs/status_page.png); else it goes with the run.
    const QString file = qEnvironmentVariableIsSet("ZR_SCREENSHOT")
                             ? qEnvironmentVariable("ZR_SCREENSHOT")
                             : dir.filePath("page.png");
    Peer chromium;
    chromium.process.setStandardErrorFile(QProcess::nullDevice());
    chromium.process.start(QStandardPaths::findExecutable("chromium"),
                           {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                            "--hide-scrollbars", "--user-data-dir=" + dir.filePath("profile"),
                            "--screenshot=" + file, "--window-size=1280,800",
                            "--virtual-time-budget=3000",
                            QStringLiteral("http://127.0.0.1:%1/").arg(port)});
    QVERIFY(chromium.process.waitForFinished(60000));
    QFile png(file);
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray head = png.read(24);
    QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
    // IHDR: the width and the height, big-endian, from byte 16.
    const auto be32 = [&head](int at) {
        return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16) |
               (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
    };
    QCOMPARE(be32(16), 1280u);
    QCOMPARE(be32(20), 800u);
    QCOMPARE(m.stop(), 0);
}

void TstMonitorPage::prometheusScrapesTheRain() {
    const QString prometheus = QStandardPaths::findExecutable("prometheus");
    const QString promtool = QStandardPaths::findExecutable("promtool");
    if (prometheus.isEmpty() || promtool.isEmpty())
        QSKIP("prometheus is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1,2", "--rain", "600"});
    QVERIFY(!pty.isEmpty());
    const int port = freeTcpPort();
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1,2", "--every", "500ms", "--station",
             "north", "--spool", dir.filePath("spool"), "--http",
             QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(waitForPage(port));

    // promtool finds nothing to say about the exposition, once there are readings in it.
    QVERIFY(m.waitForRecords(4));
    QProcess check;
    check.start(promtool, {"check", "metrics"});
    QVERIFY(check.waitForStarted(10000));
    const Got metrics = get(port, "/metrics");
    QCOMPARE(metrics.status, 200);
    QVERIFY(metrics.body.find("zr4620d_rain_mm_total{station=\"north\",address=\"2\"}") !=
            std::string::npos);
    check.write(metrics.body.data(), qint64(metrics.body.size()));
    check.closeWriteChannel();
    QVERIFY(check.waitForFinished(30000));
    const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
    QVERIFY2(said.isEmpty(), said.constData());
    QCOMPARE(check.exitCode(), 0);

    QFile config(dir.filePath("prometheus.yml"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                "scrape_configs:\n  - job_name: zr4620d\n    static_configs:\n"
                                "      - targets: ['127.0.0.1:%1']\n")
                     .arg(port)
                     .toUtf8());
    config.close();
    const int apiPort = freeTcpPort();
    Peer server;
    server.process.setProcessChannelMode(QProcess::MergedChannels);
    server.process.start(prometheus,
                         {"--config.file=" + config.fileName(),
                          "--storage.tsdb.path=" + dir.filePath("tsdb"),
                          QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(apiPort)});
    QVERIFY(server.process.waitForStarted(10000));

    // Both gauges scraped with rain in them.
    std::map<int, double> scraped;
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        scraped.clear();
        const Got answer = get(apiPort, "/api/v1/query?query=zr4620d_rain_mm_total");
        const QJsonObject j =
            QJsonDocument::fromJson(QByteArray::fromStdString(answer.body)).object();
        for (const QJsonValue& v : j["data"].toObject()["result"].toArray()) {
            const QJsonObject series = v.toObject();
            const QJsonObject labels = series["metric"].toObject();
            QCOMPARE(labels["station"].toString(), "north");
            QCOMPARE(labels["job"].toString(), "zr4620d");
            scraped[labels["address"].toString().toInt()] =
                series["value"].toArray()[1].toString().toDouble();
        }
        if (scraped.size() == 2 && scraped[1] > 0 && scraped[2] > 0)
            break;
        QTest::qWait(250);
    }
    QVERIFY2(scraped.size() == 2 && scraped[1] > 0 && scraped[2] > 0,
             qPrintable(server.process.readAll().right(2000)));
    // Each figure is one the monitor put in a record of that gauge.
    QVERIFY(m.waitForMoreRecords(4));
    for (const auto& [address, mm] : scraped) {
        bool found = false;
        for (const QString& line : m.lines) {
            const QJsonObject r = record(line);
            found = found ||
                    (r["address"].toInt() == address && qFuzzyCompare(r["rain_mm"].toDouble(), mm));
        }
        QVERIFY2(found, qPrintable(QStringLiteral("address %1: %2").arg(address).arg(mm)));
    }
    QCOMPARE(m.stop(), 0);
}

void TstMonitorPage::theBrokerAndTheBacklog() {
    if (mosquittoProgram().isEmpty())
        QSKIP("mosquitto is not installed (scripts/setup.sh installs it)");
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const int port = freeTcpPort();
    const quint16 brokerPort = freeTcpPort();
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1", "--every", "300ms", "--station", "t",
             "--spool", dir.filePath("spool"), "--mqtt",
             QStringLiteral("mqtt://127.0.0.1:%1/rain").arg(brokerPort), "--http",
             QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(waitForPage(port));
    // /api/status once it satisfies done, or as it was when the time ran out.
    const auto statusWhen = [port](const std::function<bool(const QJsonObject&)>& done,
                                   int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const QJsonObject s =
                QJsonDocument::fromJson(QByteArray::fromStdString(get(port, "/api/status").body))
                    .object();
            if (done(s) || deadline.hasExpired())
                return s;
            QTest::qWait(100);
        }
    };
    // No broker yet: the records wait in the spool, and both figures say so.
    QJsonObject s =
        statusWhen([](const QJsonObject& s) { return s["spool_backlog"].toInt() >= 3; }, kWaitMs);
    QCOMPARE(s["broker_connected"].toBool(true), false);
    QVERIFY(s["spool_backlog"].toInt() >= 3);
    const std::string metrics = get(port, "/metrics").body;
    QVERIFY(metrics.find("zr4620d_broker_connected{station=\"t\"} 0\n") != std::string::npos);
    QVERIFY(metrics.find("zr4620d_spool_backlog_records{station=\"t\"} 0\n") == std::string::npos);

    // The broker comes: connected, and the backlog goes out to it.
    MqttBroker broker;
    QVERIFY(broker.start({}, brokerPort));
    s = statusWhen(
        [](const QJsonObject& s) {
            return s["broker_connected"].toBool() && s["spool_backlog"].toInt() == 0;
        },
        30000);
    QCOMPARE(s["broker_connected"].toBool(), true);
    QCOMPARE(s["spool_backlog"].toInt(), 0);
    QVERIFY(get(port, "/metrics").body.find("zr4620d_broker_connected{station=\"t\"} 1\n") !=
            std::string::npos);
    QCOMPARE(m.stop(), 0);
}

void TstMonitorPage::theToken() {
    QTemporaryDir dir;
    const QString tokenFile = dir.filePath("token");
    const QByteArray token = "b3f1c8d2e7a94c06a1d5e2f3";
    {
        QFile f(tokenFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(token + "\n");
    }
    QVERIFY(::chmod(QFile::encodeName(tokenFile).constData(), 0600) == 0);
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const int port = freeTcpPort();
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1", "--every", "500ms", "--spool",
             dir.filePath("spool"), "--http", QStringLiteral("127.0.0.1:%1").arg(port),
             "--http-token-file", tokenFile});
    const httplib::Headers right{{"Authorization", "Bearer " + token.toStdString()}};
    QVERIFY(waitForPage(port, "/metrics", right));
    for (const std::string path : {"/", "/metrics", "/api/status"}) {
        QCOMPARE(get(port, path).status, 401);
        QCOMPARE(get(port, path, {{"Authorization", "Bearer b3f1c8d2e7a94c06a1d5e2f4"}}).status,
                 401);
        QCOMPARE(get(port, path + "?token=b3f1c8d2e7a94c06a1d5e2f").status, 401);
        QCOMPARE(get(port, path, right).status, 200);
        QCOMPARE(get(port, path + "?token=" + token.toStdString()).status, 200);
    }
    QVERIFY(get(port, "/metrics", right).body.find("zr4620d_rain_mm_total") != std::string::npos);
    QCOMPARE(m.stop(), 0);
}

void TstMonitorPage::refusedBeforeThePageListens_data() {
    QTest::addColumn<QStringList>("http");
    QTest::addColumn<QString>("tokenMode"); // the token file: "" none, else how it is made
    QTest::addColumn<QString>("message");
    QTest::newRow("port 0") << QStringList{"--http", "127.0.0.1:0"} << ""
                            << "--http 127.0.0.1:0: the port is 1 to 65535";
    QTest::newRow("no port") << QStringList{"--http", "127.0.0.1"} << ""
                             << "--http 127.0.0.1: HOST";
    QTest::newRow("all addresses without a token") << QStringList{"--http", "0.0.0.0:PORT"} << ""
                                                   << "--http 0.0.0.0:PORT: not the loopback";
    QTest::newRow("token others can read") << QStringList{"--http", "127.0.0.1:PORT"} << "644"
                                           << "chmod 600";
    QTest::newRow("token of 15 characters") << QStringList{"--http", "127.0.0.1:PORT"} << "short"
                                            << "shorter than 16";
    QTest::newRow("token file missing") << QStringList{"--http", "127.0.0.1:PORT"} << "missing"
                                        << "--http-token-file";
    QTest::newRow("token file without --http") << QStringList{} << "600"
                                               << "requires --http";
    QTest::newRow("port in use") << QStringList{"--http", "127.0.0.1:BUSY"} << ""
                                 << "--http 127.0.0.1:BUSY: cannot listen";
}

void TstMonitorPage::refusedBeforeThePageListens() {
    QFETCH(QStringList, http);
    QFETCH(QString, tokenMode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QTcpServer busy;
    QVERIFY(busy.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(freeTcpPort());
    const QString busyPort = QString::number(busy.serverPort());
    for (QString& a : http)
        a.replace("BUSY", busyPort).replace("PORT", port);
    message.replace("BUSY", busyPort).replace("PORT", port);
    QStringList args = http;
    if (!tokenMode.isEmpty()) {
        const QString file = dir.filePath("token");
        if (tokenMode != "missing") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(tokenMode == "short" ? "0123456789abcde\n" : "0123456789abcdef0123\n");
            f.close();
            QVERIFY(::chmod(QFile::encodeName(file).constData(),
                            tokenMode == "644" ? 0644 : 0600) == 0);
        }
        args << "--http-token-file" << file;
    }
    Sim sim;
    const QString pty = sim.start({"--address", "1"});
    QVERIFY(!pty.isEmpty());
    const CliRun run =
        runCli(ZR_CLI_PATH, QStringList{"--port", pty, "monitor", "--addresses", "1", "--every",
                                        "100ms", "--spool", dir.filePath("s")} +
                                args);
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // No round was read.
    QVERIFY(run.out.isEmpty());
}

void TstMonitorPage::hostileClientsLeaveTheReadingsAlone() {
    QTemporaryDir dir;
    Sim sim;
    const QString pty = sim.start({"--address", "1", "--rain", "60"});
    QVERIFY(!pty.isEmpty());
    const int port = freeTcpPort();
    Monitor m;
    m.start({"--port", pty, "monitor", "--addresses", "1", "--every", "200ms", "--spool",
             dir.filePath("spool"), "--http", QStringLiteral("127.0.0.1:%1").arg(port)});
    QVERIFY(waitForPage(port));
    QVERIFY(m.waitForRecords(5));
    // The page has served once: its threads and buffers are in the figure before.
    QCOMPARE(get(port, "/metrics").status, 200);
    const long rssBefore = memoryKb(m.pid(), "VmRSS");
    QVERIFY(rssBefore > 0);

    std::vector<int> held;
    // A client that asks for the page again and again and never reads what comes back: with
    // a small receive buffer the server's writes to it stall at once.
    const int deaf = rawConnect(port, 4096);
    QVERIFY(deaf >= 0);
    (void)::fcntl(deaf, F_SETFL, O_NONBLOCK);
    const std::string ask = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    for (int i = 0; i < 2000; ++i)
        if (::send(deaf, ask.data(), ask.size(), MSG_NOSIGNAL) < 0)
            break;
    held.push_back(deaf);
    // A request line of 1 MB, and one that goes on for 64 MB: the server stops reading it
    // long before (it would take what it is given into memory otherwise).
    const int huge = rawConnect(port);
    QVERIFY(huge >= 0);
    (void)::fcntl(huge, F_SETFL, O_NONBLOCK);
    (void)sendAll(huge, "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n", 5000);
    const int endless = rawConnect(port);
    QVERIFY(endless >= 0);
    (void)::fcntl(endless, F_SETFL, O_NONBLOCK);
    const std::size_t taken = sendAll(endless, "GET /" + std::string(64 << 20, 'a'), 10000);
    QVERIFY2(taken < (16u << 20), qPrintable(QString::number(taken)));
    ::close(endless);
    held.push_back(huge);
    // 200 connections at once, each with half a request.
    for (int i = 0; i < 200; ++i) {
        const int fd = rawConnect(port);
        if (fd < 0)
            continue;
        (void)::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
        held.push_back(fd);
    }
    QVERIFY(held.size() > 150);

    // Meanwhile the readings keep their period of 200 ms: over some seconds the records keep
    // coming with no gap a busy machine would not explain.
    m.take();
    const int before = int(m.lines.size());
    QVERIFY(m.waitForRecords(before + 20));
    const auto at = [&m](int k) {
        return QDateTime::fromString(record(m.lines[k])["time"].toString(), Qt::ISODateWithMs)
            .toMSecsSinceEpoch();
    };
    qint64 widest = 0;
    for (int i = before; i + 1 < int(m.lines.size()); ++i)
        widest = qMax(widest, at(i + 1) - at(i));
    const int last = int(m.lines.size()) - 1;
    const double mean = double(at(last) - at(before)) / (last - before);
    QVERIFY2(mean < 400 && widest < 3000,
             qPrintable(QStringLiteral("mean %1 ms, widest %2 ms").arg(mean).arg(widest)));
    // And a client beside the crowd is answered once the crowd's time is up.
    QCOMPARE(get(port, "/api/status", {}, 60).status, 200);

    // The most it ever held, not only what it holds now.
    const long peak = memoryKb(m.pid(), "VmHWM");
    QVERIFY2(peak - rssBefore < 32 * 1024,
             qPrintable(QStringLiteral("%1 kB, at most %2 kB").arg(rssBefore).arg(peak)));
    QVERIFY(m.running());
    // A crowd at the door holds up no stop: 200 more that have said nothing yet.
    for (int i = 0; i < 200; ++i)
        if (const int fd = rawConnect(port); fd >= 0)
            held.push_back(fd);
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(m.stop(), 0);
    QVERIFY2(stopping.elapsed() < 5000, qPrintable(QString::number(stopping.elapsed())));
    for (const int fd : held)
        ::close(fd);
}

QTEST_GUILESS_MAIN(TstMonitorPage)
#include "tst_monitor_page.moc"
