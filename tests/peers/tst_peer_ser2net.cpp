// The real ser2net in front of the simulator's pty, reached over TCP on the loopback: one
// read through a raw accepter, and through a telnet(rfc2217) accepter driven by our codec,
// which sets the rate that the pty then shows. Skips where ser2net is not installed.
#include "core/network/com_port_client.h"
#include "core/protocol/crc16.h"
#include "tests/support/peer_process.h"
#include "tests/support/ser2net_peer.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

Bytes bytesOf(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}

QByteArray arrayOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// A master on the other side of the device server: raw bytes, or telnet through our codec.
class NetMaster {
public:
    explicit NetMaster(bool rfc2217) {
        if (rfc2217)
            m_client.emplace();
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { onReadyRead(); });
    }
    bool connectTo(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        if (!m_socket.waitForConnected(3000))
            return false;
        flush();
        return true;
    }
    void send(const QByteArray& data) {
        m_socket.write(m_client ? arrayOf(rfc2217::ComPortClient::encode(bytesOf(data))) : data);
    }
    rfc2217::ComPortClient& client() { return *m_client; }
    void flush() {
        if (m_client)
            if (const Bytes out = m_client->takeOutput(); !out.empty())
                m_socket.write(arrayOf(out));
    }
    QByteArray& got() { return m_got; }
    QByteArray& wire() { return m_wire; }

private:
    void onReadyRead() {
        const QByteArray chunk = m_socket.readAll();
        m_wire += chunk;
        if (!m_client) {
            m_got += chunk;
            return;
        }
        m_got += arrayOf(m_client->receive(bytesOf(chunk)));
        flush();
    }

    QTcpSocket m_socket;
    std::optional<rfc2217::ComPortClient> m_client;
    QByteArray m_got;
    QByteArray m_wire; // what came over TCP, telnet commands and doubled bytes included
};

} // namespace

class TstPeerSer2net : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sim;
    Ser2netPeer m_server;
    QString m_pty;

    // The simulator (its own rate 9600, so that a master at another rate reads noise) and
    // ser2net with both accepters on its pty: raw at the gauge's rate, telnet at 19200 until
    // the client sets another.
    bool startBoth() {
        m_pty = startPtyPeer(m_sim, ZR_SIM_PATH, {"--quiet", "--count", "300", "--baud", "9600"});
        if (m_pty.isEmpty())
            return false;
        return m_server.start(m_dir.path(), m_pty, "9600n81", "19200n81");
    }

    // Connects through the telnet accepter and sets the rate with RFC 2217.
    bool connectAt(NetMaster& master, std::uint32_t baud) {
        if (!master.connectTo(m_server.telnetPort()))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    return master.client().agreement() !=
                           rfc2217::ComPortClient::Agreement::Pending;
                },
                3000) ||
            master.client().agreement() != rfc2217::ComPortClient::Agreement::Agreed)
            return false;
        // Before our command the device runs at the configuration's rate (the simulator left
        // its pty at 9600).
        if (!QTest::qWaitFor([&] { return ptySpeed(m_pty) == B19200; }, 3000))
            return false;
        rfc2217::LineSettings settings;
        settings.baud = baud;
        master.client().configure(settings);
        master.flush();
        return QTest::qWaitFor([&] { return master.client().settled(); }, 3000) &&
               master.client().confirmed(settings);
    }

private slots:
    void initTestCase() {
        if (ser2netProgram().isEmpty())
            QSKIP("ser2net is not installed (Debian package ser2net)");
        QVERIFY(m_dir.isValid());
    }
    void init() { QVERIFY2(startBoth(), m_server.output().constData()); }
    void cleanup() {
        m_server.stop();
        stopWithSignal(m_sim, SIGTERM);
    }

    // Raw TCP: the bytes go through as they are, at the rate of the configuration.
    void rawTcpCarriesTheBytes() {
        NetMaster master(false);
        QVERIFY(master.connectTo(m_server.rawPort()));
        master.send(hex("010300000001840A"));
        QVERIFY(QTest::qWaitFor([&] { return master.got().size() >= 7; }, 3000));
        QCOMPARE(master.got().toHex(), hex("010302012CB809").toHex());
        QCOMPARE(ptySpeed(m_pty), speed_t(B9600));
    }

    // RFC 2217: the rate set over the network is the pty's, and the gauge answers at it; a
    // second rate follows. The server's SET-BAUDRATE answers went through our codec.
    void rfc2217SetsTheRateOnThePty() {
        NetMaster master(true);
        QVERIFY(connectAt(master, 9600));
        QCOMPARE(ptySpeed(m_pty), speed_t(B9600));
        QVERIFY(master.client().binary());
        master.send(hex("010300000001840A"));
        QVERIFY(QTest::qWaitFor([&] { return master.got().size() >= 7; }, 3000));
        QCOMPARE(master.got().toHex(), hex("010302012CB809").toHex());

        // Another rate on the same connection: the pty follows.
        rfc2217::LineSettings other;
        other.baud = 4800;
        master.client().configure(other);
        master.flush();
        QVERIFY(QTest::qWaitFor([&] { return master.client().settled(); }, 3000));
        QVERIFY(master.client().confirmed(other));
        QCOMPARE(ptySpeed(m_pty), speed_t(B4800));
    }

    // Register 3 reads 65535: the reply carries two 0xFF bytes, doubled on the wire by
    // ser2net and single again after our codec. A write of 65535 carries them the other way.
    void bytes0xFFBothWays() {
        NetMaster master(true);
        QVERIFY(connectAt(master, 9600));
        master.send(hex("010300030001740A"));
        QVERIFY(QTest::qWaitFor([&] { return master.got().size() >= 7; }, 3000));
        QCOMPARE(master.got().toHex(), hex("010302FFFFB9F4").toHex());
        QVERIFY(master.wire().contains(hex("010302FFFFFFFFB9F4")));

        master.got().clear();
        const QByteArray write = arrayOf(withCrc(bytesOf(hex("01060A05FFFF"))));
        master.send(write);
        QVERIFY(QTest::qWaitFor([&] { return master.got().size() >= 8; }, 3000));
        QCOMPARE(master.got().toHex(), write.toHex()); // the simulator's echo
    }
};

QTEST_GUILESS_MAIN(TstPeerSer2net)
#include "tst_peer_ser2net.moc"
