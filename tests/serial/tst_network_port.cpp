// The window's port over a device server: COM5 links to tcp://... or rfc2217://... in the
// program directory, and the test's QTcpServer plays the server, raw or as a scripted
// RFC 2217 peer whose bytes the test writes and reads itself.
#include "serial/qt_serial_port.h"
#include "tests/support/byte_arrays.h"
#include "tests/support/silent_listener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

#include <unistd.h>

namespace {

// The server's side: what it accepted and everything that came over each connection.
struct Server {
    QTcpServer listener;
    QList<QTcpSocket*> connections;
    QByteArray wire; // of the newest connection

    Server() {
        QObject::connect(&listener, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = listener.nextPendingConnection()) {
                connections.append(s);
                wire.clear();
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    if (s == connections.last())
                        wire += s->readAll();
                });
            }
        });
        listener.listen(QHostAddress::LocalHost, 0);
    }
    QTcpSocket* last() const { return connections.isEmpty() ? nullptr : connections.last(); }
    void send(const QByteArray& data) {
        last()->write(data);
        last()->flush();
    }
};

// One port whose COM5 is a link to `address`, with a handler that records events.
struct Rig {
    QTemporaryDir dir;
    HandlerGate gate;
    QtSerialPort port{dir.path(), gate};
    std::vector<int> events;
    QStringList reports;

    Rig() {
        port.setOnComm([this] { events.push_back(port.commEvent()); });
        port.setOpenFailureReport([this](const QString& line) { reports << line; });
    }
    bool map(const QString& address) {
        const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("COM5")));
        ::unlink(link.constData());
        return ::symlink(address.toUtf8().constData(), link.constData()) == 0 &&
               port.setCommPort(5);
    }
    bool open(const QString& address) { return map(address) && port.setPortOpen(true); }
};

QString tcpTo(quint16 port, const char* scheme = "tcp") {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
}

// A port nobody listens on now: the kernel's choice for a socket bound to port 0.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// RFC 2217 commands as the wire carries them (IAC SB 44 ... IAC SE).
QByteArray sb(const char* payloadHex) {
    return hex("fffa2c") + hex(payloadHex) + hex("fff0");
}

// The server's side of the opening negotiation: it takes COM-PORT-OPTION and BINARY.
const QByteArray kServerAgrees = hex("fffd2c") + hex("fffb00") + hex("fffd00");

} // namespace

class TstNetworkPort : public QObject {
    Q_OBJECT
private slots:
    void thresholdMetAcrossSplitChunks() {
        Server server;
        Rig rig;
        QVERIFY(rig.open(tcpTo(server.listener.serverPort())));
        // Open from the start: a request may go out while the connection is being made.
        QVERIFY(rig.port.portOpen());
        QVERIFY(rig.port.setRThreshold(11));
        QTRY_VERIFY(server.last());

        const QByteArray reply = hex("010306003e00000078 0892");
        server.send(reply.left(4));
        QTRY_COMPARE(rig.port.inBufferCount(), 4);
        server.send(reply.mid(4, 3));
        QTRY_COMPARE(rig.port.inBufferCount(), 7);
        QVERIFY(rig.events.empty());
        server.send(reply.mid(7));
        QTRY_COMPARE(rig.events.size(), std::size_t(1));
        QCOMPARE(rig.events.front(), comEvReceive);
        QCOMPARE(arrayOf(rig.port.input()), reply);
        QCOMPARE(rig.port.inBufferCount(), 0);
    }

    void bytesWaitingBelowTheThresholdAreRecorded() {
        Server server;
        Rig rig;
        QList<QByteArray> waiting;
        rig.port.setOnBytesWaiting(
            [&](const Bytes& buffered) { waiting << arrayOf(std::optional<Bytes>(buffered)); });
        QVERIFY(rig.open(tcpTo(server.listener.serverPort())));
        QVERIFY(rig.port.setRThreshold(6));
        QTRY_VERIFY(server.last());
        server.send(hex("0183"));
        QTRY_COMPARE(waiting, QList<QByteArray>{hex("0183")});
        QVERIFY(rig.events.empty());
    }

    void ffBytesBothWays_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::addColumn<QByteArray>("sentOnWire");     // for the request FF 03 FF
        QTest::addColumn<QByteArray>("receivedOnWire"); // carrying the reply FF 01
        QTest::newRow("raw: bytes as they are") << false << hex("ff03ff") << hex("ff01");
        QTest::newRow("rfc2217: 0xFF doubled out, IAC IAC read as one")
            << true << hex("ffff03ffff") << hex("ffff01");
    }
    void ffBytesBothWays() {
        QFETCH(bool, rfc2217);
        QFETCH(QByteArray, sentOnWire);
        QFETCH(QByteArray, receivedOnWire);
        Server server;
        Rig rig;
        QVERIFY(rig.open(tcpTo(server.listener.serverPort(), rfc2217 ? "rfc2217" : "tcp")));
        QVERIFY(rig.port.setRThreshold(2));
        QTRY_VERIFY(server.last());
        if (rfc2217) {
            // The negotiation first, and the four settings answered, so that data flows.
            server.send(kServerAgrees);
            QTRY_VERIFY(server.wire.contains(sb("04 01")));
            server.send(sb("65 00004b00") + sb("66 08") + sb("67 01") + sb("68 01"));
        }
        QVERIFY(rig.port.setOutput(bytesOf(hex("ff03ff"))));
        QTRY_VERIFY2(server.wire.endsWith(sentOnWire), server.wire.toHex(' ').constData());
        if (rfc2217)
            QCOMPARE(server.wire.count(hex("ffff03ffff")), 1);
        else
            QCOMPARE(server.wire, sentOnWire);
        server.send(receivedOnWire);
        QTRY_COMPARE(rig.events.size(), std::size_t(1));
        QCOMPARE(arrayOf(rig.port.input()), hex("ff01"));
    }

    void settingsGoOutAsRfc2217Commands() {
        Server server;
        Rig rig;
        QVERIFY(rig.port.setSettings("19200,N,8,1"));
        QVERIFY(rig.open(tcpTo(server.listener.serverPort(), "rfc2217")));
        QTRY_VERIFY(server.last());
        // The client offers COM-PORT-OPTION; the settings wait for the server's DO.
        QTRY_VERIFY(server.wire.contains(hex("fffb2c")));
        QVERIFY(!server.wire.contains(hex("fffa2c")));
        // A request before the server has the settings waits: at the old rate it is noise.
        QVERIFY(rig.port.setOutput(bytesOf(hex("0103000000018408"))));
        server.send(kServerAgrees);
        const QByteArray opening = sb("01 00004b00") + sb("02 08") + sb("03 01") + sb("04 01");
        QTRY_VERIFY2(server.wire.contains(opening), server.wire.toHex(' ').constData());
        QVERIFY(!server.wire.contains(hex("0103000000018408")));
        server.send(sb("65 00004b00") + sb("66 08") + sb("67 01") + sb("68 01"));
        QTRY_VERIFY(server.wire.endsWith(hex("0103000000018408")));
        QVERIFY(rig.port.networkLine().confirmed());

        // While open, each new setting is asked for at once.
        server.wire.clear();
        QVERIFY(rig.port.setSettings("9600,E,7,2"));
        QCOMPARE(rig.port.settings(), std::string("9600,E,7,2"));
        QTRY_VERIFY2(server.wire == sb("01 00002580") + sb("02 07") + sb("03 03") + sb("04 02"),
                     server.wire.toHex(' ').constData());
    }

    void aSilentServerHoldsDataBackForABoundedTime() {
        Server server;
        Rig rig;
        QVERIFY(rig.open(tcpTo(server.listener.serverPort(), "rfc2217")));
        QTRY_VERIFY(server.last());
        server.send(kServerAgrees);
        QTRY_VERIFY(server.wire.contains(sb("04 01")));
        QVERIFY(rig.port.setOutput(bytesOf(hex("0a0b"))));
        // No answer to the settings ever comes; the data goes out after the bound.
        QTRY_VERIFY_WITH_TIMEOUT(server.wire.endsWith(hex("0a0b")), kSettleTimeoutMs * 3);
    }

    void rawLineIgnoresSettingsOnTheWire() {
        Server server;
        Rig rig;
        QVERIFY(rig.open(tcpTo(server.listener.serverPort())));
        QTRY_VERIFY(server.last());
        QVERIFY(rig.port.setSettings("4800,N,8,1"));
        QCOMPARE(rig.port.settings(), std::string("4800,N,8,1"));
        QVERIFY(rig.port.setOutput(bytesOf(hex("01"))));
        QTRY_COMPARE(server.wire, hex("01"));
    }

    void aServerThatClosesIsALostPortAndTheNextRequestReconnects() {
        Server server;
        Rig rig;
        const QString address = tcpTo(server.listener.serverPort());
        QVERIFY(rig.open(address));
        QVERIFY(rig.port.setRThreshold(11));
        QTRY_VERIFY(server.last());
        QTRY_VERIFY(rig.port.networkLine().isConnected());
        server.send(hex("0103"));
        QTRY_COMPARE(rig.port.inBufferCount(), 2);
        server.last()->disconnectFromHost();

        QTRY_COMPARE(rig.events, std::vector<int>{comEvCD});
        QVERIFY(!rig.port.portOpen());
        QVERIFY(rig.reports.isEmpty());
        // The next request hears of it, once, in a line naming the mapping.
        rig.port.requestWhileClosed();
        QCOMPARE(rig.reports.size(), 1);
        QVERIFY2(rig.reports[0].contains(QStringLiteral("COM5 (%1) was lost").arg(address)),
                 qPrintable(rig.reports[0]));
        QVERIFY(rig.reports[0].contains(QLatin1String("closed the connection")));
        // ...and connects again, so that the request after it finds the line open.
        QVERIFY(rig.port.portOpen());
        QTRY_COMPARE(server.connections.size(), 2);
        QVERIFY(rig.port.setOutput(bytesOf(hex("02"))));
        QTRY_COMPARE(server.wire, hex("02"));
        rig.port.requestWhileClosed();
        QCOMPARE(rig.reports.size(), 1);
    }

    void closingByTheWindowDoesNotReconnect() {
        Server server;
        Rig rig;
        QVERIFY(rig.open(tcpTo(server.listener.serverPort())));
        QTRY_VERIFY(rig.port.networkLine().isConnected());
        QVERIFY(rig.port.setPortOpen(false));
        rig.port.requestWhileClosed();
        QVERIFY(!rig.port.portOpen());
        QVERIFY(rig.reports.isEmpty());
        QVERIFY(rig.events.empty());
    }

    void connectFailuresNameHostPortAndReason_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        const quint16 nobody = freePort();
        QTest::newRow("refused")
            << tcpTo(nobody) << QStringLiteral("127.0.0.1:%1 refused the connection").arg(nobody);
        QTest::newRow("name not resolved")
            << QStringLiteral("rfc2217://no-such-server.invalid:2217")
            << QStringLiteral("the name no-such-server.invalid was not resolved");
        QTest::newRow("malformed link")
            << QStringLiteral("tcp://10.0.0.7") << QStringLiteral("tcp://10.0.0.7: no port");
    }
    void connectFailuresNameHostPortAndReason() {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        Rig rig;
        QVERIFY(rig.map(address));
        rig.port.setPortOpen(true);
        QTRY_VERIFY_WITH_TIMEOUT(!rig.port.portOpen(), kConnectTimeoutMs * 2);
        QTRY_COMPARE(rig.reports.size(), 1);
        QVERIFY2(rig.reports[0].startsWith(QLatin1String("zr4620d: COM5")),
                 qPrintable(rig.reports[0]));
        QVERIFY2(rig.reports[0].contains(expected), qPrintable(rig.reports[0]));
        QVERIFY(rig.events.empty());
        QVERIFY(!rig.port.setOutput(bytesOf(hex("01"))));
    }

    void aServerThatDoesNotAnswerTimesOut() {
        SilentListener silent;
        const quint16 port = silent.port();
        QVERIFY(port != 0);
        Rig rig;
        rig.port.networkLine().setConnectTimeout(300);
        QVERIFY(rig.map(tcpTo(port)));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.port.setPortOpen(true));
        QTRY_COMPARE_WITH_TIMEOUT(rig.reports.size(), 1, 3000);
        QVERIFY2(rig.reports[0].contains(
                     QStringLiteral("127.0.0.1:%1 did not answer within 300 ms").arg(port)),
                 qPrintable(rig.reports[0]));
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(!rig.port.portOpen());
    }
};

QTEST_GUILESS_MAIN(TstNetworkPort)
#include "tst_network_port.moc"
