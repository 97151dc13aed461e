// The RFC 2217 and raw TCP lines in the test's own process, against servers written here:
// what the port held before the line was up, what a discard drops, a connection lost in a
// read, and the bound on what a line keeps.
#include "cli/line/line_router.h"
#include "cli/line/network_serial_lines.h"
#include "tests/cli/line/hostile_server.h"
#include "tests/cli/line/scripted_line.h"

#include <QtTest>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

QByteArray hexOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))
        .toHex(' ')
        .toUpper();
}

QString rfc2217(const HostileServer& server) {
    return "rfc2217://127.0.0.1:" + QString::number(server.port());
}

// Reads until want bytes came or the deadline.
Bytes readFor(SerialLine& line, std::size_t want, std::chrono::milliseconds within) {
    Bytes got;
    const auto deadline = LineClock::now() + within;
    while (got.size() < want && LineClock::now() < deadline && line.read(got, deadline)) {
    }
    return got;
}

// The test process's own socket connected to the server's port: what the line holds.
int socketTo(quint16 port) {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == port)
            return fd;
    }
    return -1;
}

} // namespace

class TstNetworkLine : public QObject {
    Q_OBJECT

private slots:
    // Bytes that come while the line is opened (the port's old traffic, sent with the
    // server's first answer) are no reply; bytes after it are.
    void bytesOfTheOpeningAreNoReply() {
        HostileServer server{HostileServer::Mode::Negotiate, -1, {"\x11\x22", "\x33\x44", false}};
        QVERIFY(server.port() != 0);
        const std::unique_ptr<SerialLine> line = makeRfc2217SerialLine({});
        QVERIFY(!line->open(rfc2217(server).toStdString(), 19200));
        QCOMPARE(line->write({0x01}, LineClock::now() + 1s), SerialLine::WriteResult::Done);
        QCOMPARE(hexOf(readFor(*line, 2, 2000ms)), QByteArray("33 44"));
    }

    // A discard drops what has come, also what a wait of the line's own took in.
    void discardDropsWhatHasCome() {
        HostileServer server{HostileServer::Mode::Negotiate, -1, {"", "\x33\x44\x55", false}};
        QVERIFY(server.port() != 0);
        const std::unique_ptr<SerialLine> line = makeRfc2217SerialLine({});
        QVERIFY(!line->open(rfc2217(server).toStdString(), 19200));
        QCOMPARE(line->write({0x01}, LineClock::now() + 1s), SerialLine::WriteResult::Done);
        // The bytes came before the answers to this second setting of the rate (one stream,
        // in order): the wait for those answers has taken them in.
        QVERIFY(line->setBaud(19200));
        line->discardInput();
        QCOMPARE(hexOf(readFor(*line, 1, 300ms)), QByteArray());
        QVERIFY(line->isOpen());
    }

    // Raw TCP: a discard drops what the socket holds, though nothing read it yet.
    void rawDiscardDropsWhatTheSocketHolds() {
        HostileServer server{HostileServer::Mode::RawReply, -1, {"", "\x33\x44\x55", false}};
        QVERIFY(server.port() != 0);
        const std::unique_ptr<SerialLine> line = makeTcpSerialLine({});
        QVERIFY(!line->open("tcp://127.0.0.1:" + std::to_string(server.port()), 9600));
        QCOMPARE(line->write({0x01}, LineClock::now() + 1s), SerialLine::WriteResult::Done);
        const int fd = socketTo(server.port());
        QVERIFY(fd >= 0);
        QVERIFY(QTest::qWaitFor(
            [fd] {
                int queued = 0;
                return ::ioctl(fd, FIONREAD, &queued) == 0 && queued >= 3;
            },
            3000));
        line->discardInput();
        QCOMPARE(hexOf(readFor(*line, 1, 300ms)), QByteArray());
    }

    // A change of rate under a flood: what the wait for the server's answers took in is
    // held within the line's bound, as any read is.
    void rateChangeUnderAFloodKeepsTheBound() {
        HostileServer server{HostileServer::Mode::NegotiateThenFlood};
        QVERIFY(server.port() != 0);
        const std::unique_ptr<SerialLine> line = makeRfc2217SerialLine({});
        QVERIFY(!line->open(rfc2217(server).toStdString(), 19200));
        // The flood fills the socket meanwhile; the answers come behind it.
        QVERIFY(QTest::qWaitFor([&] { return server.sent() > 256 * 1024; }, 3000));
        QVERIFY(line->setBaud(9600));
        Bytes got;
        QVERIFY(line->read(got, LineClock::now() + 100ms));
        QVERIFY2(!got.empty() && got.size() <= kLineHoldsAtMost,
                 qPrintable(QString::number(got.size())));
    }

    // A server that closes after the opening: the read is a line failure, told once.
    void connectionLostInARead() {
        HostileServer server{HostileServer::Mode::Negotiate, -1, {"", "", true}};
        QVERIFY(server.port() != 0);
        QStringList told;
        NetworkLineConfig config;
        config.onLost = [&](const std::string& text) { told << QString::fromStdString(text); };
        const std::unique_ptr<SerialLine> line = makeRfc2217SerialLine(config);
        QVERIFY(!line->open(rfc2217(server).toStdString(), 19200));
        Bytes got;
        const auto deadline = LineClock::now() + 3s;
        bool ok = true;
        while (ok && LineClock::now() < deadline)
            ok = line->read(got, deadline);
        QVERIFY(!ok);
        QVERIFY(!line->isOpen());
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().contains("closed the connection"), qPrintable(told.front()));
    }

    // Frames are small and wait for their answer: the line's socket sends each at once
    // (TCP_NODELAY) and probes a connection that carries nothing (SO_KEEPALIVE).
    void socketSendsFramesAtOnce() {
        HostileServer server{HostileServer::Mode::Negotiate};
        QVERIFY(server.port() != 0);
        const std::unique_ptr<SerialLine> line = makeTcpSerialLine({});
        QVERIFY(!line->open("tcp://127.0.0.1:" + std::to_string(server.port()), 9600));
        const int found = socketTo(server.port());
        QVERIFY(found >= 0);
        int on = 0;
        socklen_t size = sizeof on;
        QCOMPARE(::getsockopt(found, IPPROTO_TCP, TCP_NODELAY, &on, &size), 0);
        QCOMPARE(on, 1);
        QCOMPARE(::getsockopt(found, SOL_SOCKET, SO_KEEPALIVE, &on, &size), 0);
        QCOMPARE(on, 1);
    }

    // A signal that interrupts the wait (EINTR) is no failure of the line: the read goes on
    // to its deadline and the line stays open.
    void signalDuringAReadIsNoLineFailure() {
        HostileServer server{HostileServer::Mode::Negotiate};
        QVERIFY(server.port() != 0);
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: poll ends with EINTR
        struct sigaction old {};
        QCOMPARE(::sigaction(SIGUSR1, &action, &old), 0);
        const std::unique_ptr<SerialLine> line = makeRfc2217SerialLine({});
        QVERIFY(!line->open(rfc2217(server).toStdString(), 19200));
        const pthread_t reader = pthread_self();
        std::thread poker([reader] {
            for (int k = 0; k < 5; ++k) {
                std::this_thread::sleep_for(40ms);
                pthread_kill(reader, SIGUSR1);
            }
        });
        Bytes got;
        const auto deadline = LineClock::now() + 400ms;
        bool ok = true;
        while (ok && LineClock::now() < deadline)
            ok = line->read(got, deadline);
        poker.join();
        ::sigaction(SIGUSR1, &old, nullptr);
        QVERIFY(ok);
        QVERIFY(line->isOpen());
        QVERIFY(got.empty());
    }

    // A reopen goes through the device text each time: a link that changed kind between two
    // openings gets a line of the new kind, never the old object.
    void routerFollowsTheKind() {
        QStringList made;
        const auto maker = [&](const char* kind) {
            return [&made, kind] {
                made << kind;
                return std::unique_ptr<SerialLine>(std::make_unique<ScriptedLine>());
            };
        };
        LineRouter router(maker("serial"), maker("raw"), maker("rfc2217"));
        for (const char* device : {"/dev/ttyUSB0", "tcp://127.0.0.1:4001", "tcp://127.0.0.1:4002",
                                   "rfc2217://127.0.0.1:4001", "/dev/ttyUSB0"})
            QVERIFY(!router.open(device, 9600));
        QCOMPARE(made, (QStringList{"serial", "raw", "rfc2217", "serial"}));
        QVERIFY(router.open("rfc2217://127.0.0.1", 9600)); // no port: refused, nothing made
        QCOMPARE(made.size(), 4);
    }

    // Through the router every line kind keeps at most kLineHoldsAtMost bytes of a flood,
    // and says so once.
    void routerKeepsTheBound_data() {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("rfc2217") << "rfc2217";
    }
    void routerKeepsTheBound() {
        QFETCH(QString, scheme);
        HostileServer server{scheme == "tcp" ? HostileServer::Mode::Flood
                                             : HostileServer::Mode::NegotiateThenFlood};
        QVERIFY(server.port() != 0);
        QStringList told;
        const std::unique_ptr<LineRouter> line = makeRoutedLine(
            {}, [&](const std::string& text) { told << QString::fromStdString(text); });
        const QString address = scheme + "://127.0.0.1:" + QString::number(server.port());
        QVERIFY(!line->open(address.toStdString(), 19200));
        Bytes got;
        const auto deadline = LineClock::now() + 300ms;
        while (LineClock::now() < deadline)
            QVERIFY(line->read(got, deadline));
        QCOMPARE(got.size(), kLineHoldsAtMost);
        QVERIFY(line->droppedBytes() > 0);
        QCOMPARE(told.size(), 1);
        // A discard under the flood ends, whatever keeps coming.
        const auto before = LineClock::now();
        line->discardInput();
        QVERIFY(LineClock::now() - before < 500ms);
    }
};

QTEST_GUILESS_MAIN(TstNetworkLine)
#include "tst_network_line.moc"
