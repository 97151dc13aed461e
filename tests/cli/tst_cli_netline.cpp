// zr4620d-cli through a serial device server: the real ser2net in front of the simulator's
// pty, one accepter in raw mode (9600 8N1, the gauge's rate) and one in telnet(rfc2217)
// mode (19200 until the program sets another). Faults of the network (refused, unresolved,
// a connection never taken, a server that stops) from servers the test makes itself.
// Skips where ser2net is not installed.
#include "tests/cli/cli_run.h"
#include "tests/support/peer_process.h"
#include "tests/support/ser2net_peer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// The exact rate of a terminal (14400 has no B constant), from tests/support.
int ptyPeerLinuxLineSpeed(int fd);

namespace {

int ptyRate(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    const int rate = ptyPeerLinuxLineSpeed(fd);
    ::close(fd);
    return rate;
}

// A listening socket whose queue of connections is full and never taken from: the kernel
// drops every further handshake, so a client's connection neither completes nor fails.
// No network is needed, as a blackhole address would need one.
class FullListener {
public:
    FullListener() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Backlog 0 holds one connection; two fill it whatever the kernel rounds it to.
        for (int k = 0; k < 2; ++k) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            m_fillers.push_back(filler);
        }
    }
    ~FullListener() {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};

} // namespace

class TstCliNetline : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_sim;
    QString m_pty;
    Ser2netPeer m_server;

    QString address(bool rfc2217) const { return rfc2217 ? m_server.rfc2217() : m_server.raw(); }

private slots:
    void initTestCase() {
        if (Ser2netPeer::program().isEmpty())
            QSKIP("ser2net is not installed (Debian package ser2net)");
        QVERIFY(m_dir.isValid());
    }
    // The gauge at 9600 with a count of 255: its reply carries 0xFF (00 FF), which the
    // telnet stream doubles.
    void init() {
        m_pty = startPtyPeer(m_sim, ZR_SIM_PATH, {"--quiet", "--count", "255", "--baud", "9600"});
        QVERIFY(!m_pty.isEmpty());
        QVERIFY2(m_server.start(m_dir.path(), m_pty), m_server.output().constData());
    }
    void cleanup() {
        m_server.stop();
        stopWithSignal(m_sim, SIGTERM);
    }

    void readThroughEitherScheme_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("raw TCP, the server's rate given") << false;
        // Without the rate set over the network the accepter would stay at 19200: noise.
        QTest::newRow("RFC 2217 sets 9600 on the pty") << true;
    }
    void readThroughEitherScheme() {
        QFETCH(bool, rfc2217);
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", address(rfc2217), "--baud", "9600", "-v",
                                                "--json", "read", "--count", "1"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out,
                 QStringLiteral(R"({"address":1,"rain_count":255,"rain_mm":51.0,"registers":[255]})"
                                "\n"));
        // The 0xFF came single, as the gauge sent it.
        QVERIFY2(run.err.contains(" <- 01 03 02 00 FF F8 04"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("warning") && !run.err.contains("timed for"),
                 qPrintable(run.err));
    }

    // 65535 is FF FF in the request and in the read-back's reply: doubled and undoubled on
    // both ways of the telnet stream, passed as they are on the raw one.
    void coefficientWrittenAndReadBack_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("raw TCP") << false;
        QTest::newRow("RFC 2217") << true;
    }
    void coefficientWrittenAndReadBack() {
        QFETCH(bool, rfc2217);
        const QStringList line{"--port", address(rfc2217), "--baud", "9600"};
        CliRun run = runCli(ZR_CLI_PATH, line + QStringList{"-v", "coefficient", "65535"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("coefficient 65535 (written and read back)\n"));
        QVERIFY2(run.err.contains(" -> 01 06 0A 05 FF FF"), qPrintable(run.err));
        QVERIFY2(run.err.contains(" <- 01 03 02 FF FF"), qPrintable(run.err));
        run = runCli(ZR_CLI_PATH, line + QStringList{"coefficient"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("coefficient 65535\n"));
    }

    // Four rates through RFC 2217: each is set on the pty (the test watches its termios), and
    // the gauge answers at its own rate only.
    void scanAtFourRatesThroughRfc2217() {
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", m_server.rfc2217(), "scan", "--range", "1-4", "--bauds",
                                "19200,14400,9600,4800"});
        QVERIFY(cli.waitForStarted(10000));
        QSet<int> seen;
        // No event loop meanwhile: waitForFinished reads the pipes itself.
        const QDeadlineTimer deadline(30000);
        bool finished = false;
        while (!finished && !deadline.hasExpired()) {
            seen.insert(ptyRate(m_pty));
            finished = cli.waitForFinished(5);
        }
        if (!finished)
            cli.kill();
        CliRun run;
        run.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        run.out = QString::fromUtf8(cli.readAllStandardOutput());
        run.err = QString::fromUtf8(cli.readAllStandardError());
        QVERIFY2(finished, qPrintable(run.err));
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith("address 1, 9600 baud, rain count 255, "), qPrintable(run.out));
        QCOMPARE(run.out.count('\n'), 1);
        for (int rate : {19200, 14400, 9600, 4800})
            QVERIFY2(seen.contains(rate), qPrintable(QString::number(rate)));
        QVERIFY2(run.err.contains("4800 baud: 0 gauge(s)"), qPrintable(run.err));
    }

    // Raw TCP has one rate, the server's: scan and find try that one; --bauds is refused
    // before anything is sent, and a missing --baud is said to be assumed.
    void rawTcpRates_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("scan at the --baud given")
            << QStringList{"--baud", "9600", "scan", "--range", "1-2"} << 0
            << "address 1, 9600 baud, rain count 255, "
            << "9600 baud: 1 gauge(s) at addresses 1-2";
        QTest::newRow("find at the --baud given")
            << QStringList{"--baud", "9600", "find"} << 0 << "address 1, 9600 baud"
            << "";
        QTest::newRow("--bauds refused") << QStringList{"scan", "--bauds", "9600,19200"} << 2 << ""
                                         << " runs at the server's rate, which this program "
                                            "cannot set: give that rate with --baud, or use "
                                            "rfc2217://";
        QTest::newRow("no --baud: the assumed rate is said")
            << QStringList{"read", "--count", "1"} << 0 << "rain count 255 = 51.0 mm"
            << " runs at the server's rate; the waits are timed for 19200 baud: give the "
               "server's rate with --baud";
    }
    void rawTcpRates() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // A loaded machine can hold ser2net's relay past one try's time-out: what these rows
        // check is the rate chosen, not a single try.
        const CliRun run =
            runCli(ZR_CLI_PATH, QStringList{"--port", m_server.raw(), "--retries", "2"} + args);
        QVERIFY2(run.status == status, qPrintable(run.err));
        QVERIFY2(out.isEmpty() ? (status != 0 || run.out.isEmpty()) : run.out.startsWith(out),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
        if (status == 2)
            QVERIFY(run.out.isEmpty());
    }

    // The server goes away during --watch and comes back on the same port: the program says
    // who closed, opens the line again and reads on.
    void serverKilledDuringWatch_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("raw TCP") << false;
        QTest::newRow("RFC 2217") << true;
    }
    void serverKilledDuringWatch() {
        QFETCH(bool, rfc2217);
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", address(rfc2217), "--baud", "9600", "read", "--watch",
                                "200", "--count", "1"});
        QVERIFY(cli.waitForStarted(10000));
        QByteArray out;
        QByteArray err;
        const auto collect = [&] {
            out += cli.readAllStandardOutput();
            err += cli.readAllStandardError();
        };
        QVERIFY(QTest::qWaitFor(
            [&] {
                collect();
                return out.contains("rain count 255");
            },
            10000));
        m_server.stop();
        const QByteArray lost =
            "the server 127.0.0.1:" +
            QByteArray::number(rfc2217 ? m_server.telnetPort() : m_server.rawPort()) +
            " closed the connection.";
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         collect();
                         return err.contains("opening the line again every 2 s");
                     },
                     10000),
                 err.constData());
        QVERIFY2(err.contains(lost), err.constData());
        out.clear();
        QVERIFY2(m_server.start(m_dir.path(), m_pty), m_server.output().constData());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         collect();
                         return err.contains("read: the line is back") &&
                                out.contains("rain count 255");
                     },
                     15000),
                 err.constData());
        ::kill(pid_t(cli.processId()), SIGINT);
        const CliRun run = finishCli(cli, 10000);
        QCOMPARE(run.status, 130);
    }

    // A batch across a restart of the server: the first gauge done, the server goes with it
    // (its pty was the gauge's), and the next gauge comes on a new pty behind the server on
    // the same port. The batch connects again and goes on.
    void batchAcrossAServerRestart() {
        QTemporaryDir work;
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", m_server.rfc2217(), "batch", "--addresses", "2-3",
                                "--bauds", "9600,19200", "--report", work.filePath("r.csv")});
        QVERIFY(cli.waitForStarted(10000));
        QByteArray out;
        QByteArray err;
        const auto waitErr = [&](const QByteArray& text, int times) {
            return QTest::qWaitFor(
                [&] {
                    out += cli.readAllStandardOutput();
                    err += cli.readAllStandardError();
                    return err.count(text) >= times;
                },
                15000);
        };
        QVERIFY2(waitErr("unplug it", 1), err.constData());
        m_server.stop();
        stopWithSignal(m_sim, SIGTERM);
        QVERIFY2(waitErr("plug in the next gauge", 2), err.constData());
        QVERIFY2(err.contains("the server 127.0.0.1:" + QByteArray::number(m_server.telnetPort()) +
                              " closed the connection."),
                 err.constData());
        m_pty = startPtyPeer(m_sim, ZR_SIM_PATH, {"--quiet", "--count", "7", "--baud", "9600"});
        QVERIFY(!m_pty.isEmpty());
        QVERIFY2(m_server.start(m_dir.path(), m_pty), m_server.output().constData());
        QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 20000));
        out += cli.readAllStandardOutput();
        err += cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 0, err.constData());
        QCOMPARE(out, QByteArray("gauge 1: address 1 -> 2 at 9600 baud: PASS\n"
                                 "gauge 2: address 1 -> 3 at 9600 baud: PASS\n"));
    }

    // Each fault of the network: one line that names the server and the reason, status 3.
    void networkFaults_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        const quint16 nobody = freeTcpPort();
        const QString refused = "tcp://127.0.0.1:" + QString::number(nobody);
        QTest::newRow("connection refused")
            << refused << QStringList{"--baud", "9600"}
            << "zr4620d-cli: " + refused + " did not open: the connection was refused: nothing " +
                   "listens on port " + QString::number(nobody) + " at 127.0.0.1.";
        QTest::newRow("RFC 2217 refused likewise")
            << "rfc2217://127.0.0.1:" + QString::number(nobody) << QStringList{}
            << "the connection was refused: nothing listens on port " + QString::number(nobody);
        QTest::newRow("a name that does not resolve")
            << "tcp://zr4620d-no-such-host.invalid:4001"
            << QStringList{"--baud", "9600", "--connect-timeout", "5000"}
            << "did not open: the host name zr4620d-no-such-host.invalid ";
    }
    void networkFaults() {
        QFETCH(QString, port);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const CliRun run =
            runCli(ZR_CLI_PATH, QStringList{"--port", port} + args + QStringList{"read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
    }

    // A server that never takes the connection: the wait ends at --connect-timeout.
    void connectTimeOut() {
        FullListener listener;
        QVERIFY(listener.port() != 0);
        const QString port = "tcp://127.0.0.1:" + QString::number(listener.port());
        QElapsedTimer clock;
        clock.start();
        const CliRun run =
            runCli(ZR_CLI_PATH, {"--port", port, "--connect-timeout", "400", "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("zr4620d-cli: " + port +
                                  " did not open: 127.0.0.1:" + QString::number(listener.port()) +
                                  " did not take the connection within 400 ms"),
                 qPrintable(run.err));
        QVERIFY2(clock.elapsed() >= 400 && clock.elapsed() < 5000,
                 qPrintable(QString::number(clock.elapsed())));
    }

    // Ctrl-C while the connection is awaited ends the run at once, not at the time-out. The
    // signal goes once the program's handshake is out (SYN_SENT in /proc/net/tcp).
    void stopSignalWhileConnecting() {
        FullListener listener;
        QVERIFY(listener.port() != 0);
        // The listener's own second filler waits in SYN_SENT too: the program's is one more.
        const QByteArray remote =
            " 0100007F:" +
            QByteArray::number(listener.port(), 16).toUpper().rightJustified(4, '0') + " 02 ";
        const auto waiting = [&] {
            QFile table("/proc/net/tcp");
            return table.open(QIODevice::ReadOnly) ? table.readAll().count(remote) : -1;
        };
        const qsizetype before = waiting();
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", "tcp://127.0.0.1:" + QString::number(listener.port()),
                                "--baud", "9600", "--connect-timeout", "60000", "read"});
        QVERIFY(cli.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return waiting() > before; }, 10000));
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(cli.processId()), SIGINT);
        const CliRun run = finishCli(cli, 10000);
        QCOMPARE(run.status, 130);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // A connection that is up and carries nothing: a read that times out is a no-reply, as on
    // a serial line; RFC 2217 to it gets no negotiation and says to use tcp://.
    void silentServer() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString server = "127.0.0.1:" + QString::number(silent.serverPort());
        CliRun run = runCli(ZR_CLI_PATH, {"--port", "tcp://" + server, "--baud", "9600", "read"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("address 1: no reply"), qPrintable(run.err));
        run = runCli(ZR_CLI_PATH,
                     {"--port", "rfc2217://" + server, "--connect-timeout", "300", "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("did not open: " + server +
                                  " did not answer the telnet negotiation of RFC 2217 within 300 "
                                  "ms; for a port in raw mode give tcp://" +
                                  server),
                 qPrintable(run.err));
    }

    // A telnet server that refuses COM-PORT-OPTION outright (DONT 44 to our WILL 44).
    void serverRefusesComPortOption() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (socket->readAll().contains("\xff\xfb\x2c"))
                    socket->write("\xff\xfe\x2c");
            });
        });
        const QString address = "127.0.0.1:" + QString::number(server.serverPort());
        QProcess cli;
        cli.start(ZR_CLI_PATH, {"--port", "rfc2217://" + address, "read"});
        QVERIFY(cli.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(cli.exitCode(), 3);
        const QString err = QString::fromUtf8(cli.readAllStandardError());
        QCOMPARE(err, "zr4620d-cli: rfc2217://" + address + " did not open: " + address +
                          " does not take RFC 2217 (it refused COM-PORT-OPTION); for a port in "
                          "raw mode give tcp://" +
                          address + ".\n");
    }

    // ser2net's raw accepter passes the telnet negotiation on to the gauge and answers none
    // of it: the same line, against a real server.
    void rfc2217ToARawPort() {
        const QString server = "127.0.0.1:" + QString::number(m_server.rawPort());
        const CliRun run = runCli(
            ZR_CLI_PATH, {"--port", "rfc2217://" + server, "--connect-timeout", "500", "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("for a port in raw mode give tcp://" + server),
                 qPrintable(run.err));
    }

    void malformedAddress_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::newRow("no port")
            << "tcp://gauges.example"
            << "--port tcp://gauges.example: no port; expected tcp://HOST:PORT";
        QTest::newRow("no host") << "rfc2217://:4001"
                                 << "--port rfc2217://:4001: no host; expected rfc2217://HOST:PORT";
        QTest::newRow("port out of range")
            << "tcp://10.0.0.5:70000"
            << "the port must be a number from 1 to 65535, not \"70000\"";
        QTest::newRow("IPv6 without brackets")
            << "tcp://::1:4001"
            << "an IPv6 address goes in brackets: tcp://[ADDRESS]:PORT";
    }
    void malformedAddress() {
        QFETCH(QString, port);
        QFETCH(QString, says);
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", port, "read"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // COMn mapped to a server by the window is a link whose target is the address: --port
    // COMn opens it as a network line. The program runs from a directory of its own, its
    // settings directory.
    void comLinkToAServer() {
        QTemporaryDir programDir;
        QVERIFY(programDir.isValid());
        const QString program = programDir.filePath("zr4620d-cli");
        QVERIFY(QFile::copy(ZR_CLI_PATH, program));
        // QFile::link would make the target an absolute path.
        const QByteArray link = QFile::encodeName(programDir.filePath("COM5"));
        QCOMPARE(::symlink(m_server.rfc2217().toUtf8().constData(), link.constData()), 0);
        CliRun run = runCli(program, {"--port", "COM5", "--baud", "9600", "read", "--count", "1"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("rain count 255 = 51.0 mm\n"));
        // The same link to nobody names the port, the address and the reason.
        QVERIFY(QFile::remove(programDir.filePath("COM5")));
        const QString nobody = "tcp://127.0.0.1:" + QString::number(freeTcpPort());
        QCOMPARE(::symlink(nobody.toUtf8().constData(), link.constData()), 0);
        run = runCli(program, {"--port", "COM5", "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("zr4620d-cli: COM5 (" + nobody +
                                  ") did not open: the connection was refused"),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TstCliNetline)
#include "tst_cli_netline.moc"
