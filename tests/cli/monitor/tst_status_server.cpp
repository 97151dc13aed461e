// The station's page over real HTTP on the loopback: what it serves, the token, where it may
// listen, and clients that hang, crowd or send too much, while a request beside them is
// still answered at once.
#include "cli/monitor/archive.h"
#include "cli/monitor/status_server.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
StationStatus twoGauges() {
    StationStatus s;
    s.station = "north \"A\"\\1";
    s.nowMs = 1'767'225'600'000;
    GaugeStatus one;
    one.address = 1;
    one.lastStatus = "ok";
    one.lastMs = one.lastOkMs = s.nowMs - 1500;
    one.count = 120;
    one.rainMm = 24.2;
    one.rainTodayMm = 3.4;
    one.intensityMmH = 1.2;
    one.exchanges = {{"ok", 40}, {"timeout", 2}};
    GaugeStatus five;
    five.address = 5;
    five.lastStatus = "timeout";
    five.lastMs = s.nowMs - 1000;
    five.exchanges = {{"timeout", 42}};
    s.gauges = {one, five};
    s.spoolBacklog = 7;
    s.brokerConnected = false;
    return s;
}

int rawConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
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

// Everything the server sends on a connection until it closes it (or timeoutMs).
QByteArray untilClosed(int fd, int timeoutMs) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    char buf[4096];
    while (clock.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    return got;
}

std::unique_ptr<StatusServer> startOrFail(StatusServer::Settings settings) {
    auto started = StatusServer::start(std::move(settings), [] { return twoGauges(); });
    if (auto* reason = std::get_if<std::string>(&started)) {
        qWarning("%s", reason->c_str());
        return nullptr;
    }
    return std::move(std::get<std::unique_ptr<StatusServer>>(started));
}
} // namespace

class TstStatusServer : public QObject {
    Q_OBJECT

private slots:
    void metricsFormat();
    void addresses_data();
    void addresses();
    void servesThePageTheStatusAndTheMetrics();
    void readingsAndTotalsFromTheArchive();
    void theToken();
    void tokenFiles();
    void hostileClientsDoNotHoldItUp();
    void requestsReadWithinBounds();
};

void TstStatusServer::metricsFormat() {
    const std::string text = metricsText(twoGauges());
    // Labels escaped as the exposition format asks; each family typed once.
    QVERIFY(text.find("zr4620d_rain_mm_total{station=\"north \\\"A\\\"\\\\1\",address=\"1\"} "
                      "24.199999999999999\n") != std::string::npos);
    QVERIFY(text.find("# TYPE zr4620d_rain_mm_total counter\n") != std::string::npos);
    QVERIFY(text.find("zr4620d_reading_age_seconds{station=\"north \\\"A\\\"\\\\1\",address="
                      "\"1\"} 1.5\n") != std::string::npos);
    // A gauge that never answered has no age and no intensity: absent, not 0.
    QVERIFY(text.find("zr4620d_reading_age_seconds{station=\"north \\\"A\\\"\\\\1\",address="
                      "\"5\"}") == std::string::npos);
    QVERIFY(text.find("outcome=\"timeout\"} 42\n") != std::string::npos);
    QVERIFY(text.find("zr4620d_broker_connected{station=\"north \\\"A\\\"\\\\1\"} 0\n") !=
            std::string::npos);
    QVERIFY(text.find("zr4620d_archive_bytes") == std::string::npos);
    StationStatus noBroker = twoGauges();
    noBroker.brokerConnected.reset();
    QVERIFY(metricsText(noBroker).find("zr4620d_broker_connected") == std::string::npos);
}

void TstStatusServer::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("loopback");
    QTest::newRow("127.0.0.1:8080") << "127.0.0.1:8080" << true << true;
    QTest::newRow("127.1.2.3:80") << "127.1.2.3:80" << true << true;
    QTest::newRow("localhost:9100") << "localhost:9100" << true << true;
    QTest::newRow("[::1]:9100") << "[::1]:9100" << true << true;
    QTest::newRow("0.0.0.0:9100") << "0.0.0.0:9100" << true << false;
    QTest::newRow("[::]:9100") << "[::]:9100" << true << false;
    QTest::newRow("127.0.0.1.evil:80") << "127.0.0.1.evil:80" << true << false;
    QTest::newRow("127.0.0.256:80") << "127.0.0.256:80" << true << false;
    QTest::newRow("no port") << "127.0.0.1" << false << false;
    QTest::newRow("port 0") << "127.0.0.1:0" << false << false;
    QTest::newRow("port 65536") << "127.0.0.1:65536" << false << false;
    QTest::newRow("IPv6 without brackets") << "::1:80" << false << false;
    QTest::newRow("no host") << ":80" << false << false;
}

void TstStatusServer::addresses() {
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(bool, loopback);
    const auto parsed = parseHttpAddress(text.toStdString());
    QCOMPARE(std::holds_alternative<HttpAddress>(parsed), taken);
    if (taken) {
        const HttpAddress& a = std::get<HttpAddress>(parsed);
        QCOMPARE(isLoopback(a.host), loopback);
        QCOMPARE(listenProblem(a, false).has_value(), !loopback);
        QVERIFY(!listenProblem(a, true));
    }
}

void TstStatusServer::servesThePageTheStatusAndTheMetrics() {
    auto server = startOrFail({{"127.0.0.1", 0}, std::nullopt, ""});
    QVERIFY(server);
    httplib::Client client("127.0.0.1", server->port());
    auto page = client.Get("/");
    QVERIFY(page);
    QCOMPARE(page->status, 200);
    QVERIFY(page->body.find("雨量站") != std::string::npos);
    // Nothing from outside: no script or style that names another host.
    QVERIFY(page->body.find("http://") == std::string::npos);
    QVERIFY(page->body.find("https://") == std::string::npos);

    auto status = client.Get("/api/status");
    QVERIFY(status);
    const auto j = nlohmann::json::parse(status->body);
    QCOMPARE(j["gauges"].size(), std::size_t(2));
    QCOMPARE(j["gauges"][0]["count"].get<int>(), 120);
    QVERIFY(j["gauges"][1]["count"].is_null());
    QCOMPARE(j["spool_backlog"].get<int>(), 7);

    auto metrics = client.Get("/metrics");
    QVERIFY(metrics);
    QVERIFY(metrics->get_header_value("Content-Type").rfind("text/plain; version=0.0.4", 0) == 0);
    QCOMPARE(metrics->body, metricsText(twoGauges()));

    auto posted = client.Post("/api/status", "x", "text/plain");
    QVERIFY(posted);
    QCOMPARE(posted->status, 405);
    auto noArchive = client.Get("/api/readings");
    QVERIFY(noArchive);
    QCOMPARE(noArchive->status, 404);
}

void TstStatusServer::readingsAndTotalsFromTheArchive() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("archive.db").toStdString();
    {
        auto opened = Archive::open(path, Archive::Mode::Write);
        QVERIFY(std::holds_alternative<std::unique_ptr<Archive>>(opened));
        auto& archive = std::get<std::unique_ptr<Archive>>(opened);
        std::vector<std::string> lines;
        for (int seq = 1; seq <= 4; ++seq)
            lines.push_back("{\"time\":\"2027-01-03T1" + std::to_string(seq) +
                            ":00:00.000Z\",\"station\":\"north\",\"address\":1,\"count\":" +
                            std::to_string(seq * 3) +
                            ",\"tips\":3,\"status\":\"ok\",\"seq\":" + std::to_string(seq) + "}");
        std::string reason;
        QVERIFY(archive->add(lines, reason));
    }
    auto server = startOrFail({{"127.0.0.1", 0}, std::nullopt, path});
    QVERIFY(server);
    httplib::Client client("127.0.0.1", server->port());
    auto readings = client.Get("/api/readings?since=2");
    QVERIFY(readings);
    QCOMPARE(readings->status, 200);
    const auto r = nlohmann::json::parse(readings->body)["readings"];
    QCOMPARE(r.size(), std::size_t(2));
    QCOMPARE(r[0]["seq"].get<int>(), 3);
    auto totals = client.Get("/api/totals?by=day");
    QVERIFY(totals);
    const auto t = nlohmann::json::parse(totals->body)["totals"];
    QCOMPARE(t.size(), std::size_t(1));
    QVERIFY(std::abs(t[0]["rain_mm"].get<double>() - 12 * 0.2) < 1e-9);
    auto bad = client.Get("/api/totals?by=week");
    QVERIFY(bad);
    QCOMPARE(bad->status, 400);
}

void TstStatusServer::theToken() {
    const std::string token = "a-token-of-twenty-chars";
    auto server = startOrFail({{"127.0.0.1", 0}, token, ""});
    QVERIFY(server);
    httplib::Client client("127.0.0.1", server->port());
    auto none = client.Get("/metrics");
    QVERIFY(none);
    QCOMPARE(none->status, 401);
    QVERIFY(none->body.find("zr4620d_") == std::string::npos);
    auto wrong = client.Get("/metrics", {{"Authorization", "Bearer " + token + "x"}});
    QVERIFY(wrong);
    QCOMPARE(wrong->status, 401);
    auto shorter = client.Get("/metrics", {{"Authorization", "Bearer a-token"}});
    QVERIFY(shorter);
    QCOMPARE(shorter->status, 401);
    auto header = client.Get("/metrics", {{"Authorization", "Bearer " + token}});
    QVERIFY(header);
    QCOMPARE(header->status, 200);
    auto query = client.Get("/?token=" + token);
    QVERIFY(query);
    QCOMPARE(query->status, 200);

    // Beyond the loopback only with a token.
    auto refused =
        StatusServer::start({{"0.0.0.0", 0}, std::nullopt, ""}, [] { return StationStatus{}; });
    QVERIFY(std::holds_alternative<std::string>(refused));
}

void TstStatusServer::tokenFiles() {
    QTemporaryDir dir;
    const std::string good = dir.filePath("token").toStdString();
    const std::string open = dir.filePath("open").toStdString();
    const std::string shortOne = dir.filePath("short").toStdString();
    std::ofstream(good) << "0123456789abcdef0123\n";
    std::ofstream(open) << "0123456789abcdef0123\n";
    std::ofstream(shortOne) << "0123\n";
    ::chmod(good.c_str(), 0600);
    ::chmod(open.c_str(), 0644);
    ::chmod(shortOne.c_str(), 0600);
    QCOMPARE(QString::fromStdString(readTokenFile(good).token.value_or("")),
             QString("0123456789abcdef0123"));
    QCOMPARE(QString::fromStdString(readTokenFile(open).problem),
             QString("group or others can read it (chmod 600)"));
    QVERIFY(!readTokenFile(shortOne).token);
    QVERIFY(!readTokenFile(dir.path().toStdString()).token);
}

void TstStatusServer::hostileClientsDoNotHoldItUp() {
    auto server = startOrFail({{"127.0.0.1", 0}, std::nullopt, ""});
    QVERIFY(server);
    const int port = server->port();
    std::vector<int> idle;
    // 200 connections that send nothing, and one that asks and never reads.
    for (int i = 0; i < 200; ++i) {
        const int fd = rawConnect(port);
        if (fd >= 0)
            idle.push_back(fd);
    }
    QVERIFY(idle.size() > 150);
    const int asker = rawConnect(port);
    QVERIFY(asker >= 0);
    const char request[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    QVERIFY(::send(asker, request, sizeof request - 1, 0) > 0);
    // A request line of 1 MB.
    const int flooder = rawConnect(port);
    QVERIFY(flooder >= 0);
    const std::string huge = "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n";
    std::size_t sent = 0;
    while (sent < huge.size()) {
        const ssize_t n = ::send(flooder, huge.data() + sent, huge.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // the server closed it: what we want
        sent += static_cast<std::size_t>(n);
    }

    // A request beside them all is answered once the read time-out has let the idle ones go
    // (a second each, 32 at a time), and at once when they have gone.
    QElapsedTimer clock;
    clock.start();
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(30, 0);
    client.set_read_timeout(30, 0);
    auto res = client.Get("/metrics");
    QVERIFY(res);
    QCOMPARE(res->status, 200);
    QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    // The long request line was refused, not read into memory: the server answered or closed.
    char reply[64] = {};
    const ssize_t got = ::recv(flooder, reply, sizeof reply - 1, 0);
    QVERIFY2(got <= 0 || QByteArray(reply).startsWith("HTTP/1.1 414"), reply);
    for (int fd : idle)
        ::close(fd);
    ::close(asker);
    ::close(flooder);
    clock.restart();
    auto after = client.Get("/api/status");
    QVERIFY(after);
    QCOMPARE(after->status, 200);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TstStatusServer::requestsReadWithinBounds() {
    auto server = startOrFail({{"127.0.0.1", 0}, std::nullopt, ""});
    QVERIFY(server);
    const int port = server->port();
    const auto send = [](int fd, const std::string& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    };

    // HEAD: the length of what GET would give, and no body.
    int fd = rawConnect(port);
    QVERIFY(send(fd, "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n"));
    QByteArray reply = untilClosed(fd, 5000);
    ::close(fd);
    QVERIFY2(reply.startsWith("HTTP/1.1 200 OK\r\n"), reply.constData());
    const std::string length = std::to_string(metricsText(twoGauges()).size());
    QVERIFY2(reply.contains(QByteArray("Content-Length: ") + length.c_str()), reply.constData());
    QVERIFY(reply.endsWith("\r\n\r\n"));

    // Two requests on one connection: one answer, then the server closes it.
    fd = rawConnect(port);
    QVERIFY(send(fd, "GET /metrics HTTP/1.1\r\n\r\nGET /api/status HTTP/1.1\r\n\r\n"));
    reply = untilClosed(fd, 5000);
    ::close(fd);
    QCOMPARE(reply.count("HTTP/1.1 "), 1);

    // Headers past 16 kB: refused with 431 before the rest is read.
    fd = rawConnect(port);
    QVERIFY(send(fd, "GET / HTTP/1.1\r\nX-Pad: " + std::string(17 << 10, 'p') + "\r\n\r\n"));
    reply = untilClosed(fd, 5000);
    ::close(fd);
    QVERIFY2(reply.startsWith("HTTP/1.1 431"), reply.left(60).constData());

    // A request sent a byte at a time, each well within the quiet second, is cut off at
    // the 3 s a request gets: 408, within 5 s, long before it could end.
    fd = rawConnect(port);
    QElapsedTimer clock;
    clock.start();
    const std::string slow = "GET /metrics HTTP/1.1\r\nHost: a-very-slow-client\r\n\r\n";
    std::size_t sent = 0;
    reply.clear();
    while (sent < slow.size() && clock.elapsed() < 10000) {
        if (!send(fd, slow.substr(sent, 1)))
            break;
        ++sent;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 250) > 0) {
            reply = untilClosed(fd, 2000);
            break;
        }
    }
    ::close(fd);
    QVERIFY2(reply.startsWith("HTTP/1.1 408"), reply.constData());
    QVERIFY2(sent < slow.size(), qPrintable(QString::number(sent)));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
}

QTEST_GUILESS_MAIN(TstStatusServer)
#include "tst_status_server.moc"
