// The whole window against a gauge behind the real ser2net: COM5 of the program directory
// links to tcp:// or rfc2217:// on the loopback, ser2net serves the simulator's pty. 单次
// and 循环 read the gauge as through a local port; ser2net going away is a lost port, and
// once it is back the request after the one that said so reads the gauge again. Skips
// where ser2net is not installed.
#include "tests/e2e/linked_peer.h"
#include "tests/support/ser2net_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kPortMessage = "打开串口出错，请确定串口是否已被占用";

// ser2net with one accepter on the simulator's pty, started and stopped by the test.
class Ser2net {
public:
    // rfc2217: a telnet accepter whose line starts at 9600, so that only the window's
    // RFC 2217 settings bring it to the gauge's 19200; raw: the line is set at 19200.
    bool start(const QString& dir, const QString& pty, bool rfc2217, quint16 port) {
        return startSer2net(m_process, dir,
                            QStringLiteral("%YAML 1.1\n---\nconnection: &gauge\n  accepter: %1tcp,"
                                           "127.0.0.1,%2\n  connector: serialdev,%3,%4,local\n")
                                .arg(rfc2217 ? "telnet(rfc2217)," : "")
                                .arg(port)
                                .arg(pty, rfc2217 ? "9600n81" : "19200n81")
                                .toUtf8(),
                            port);
    }
    void stop() { stopWithSignal(m_process, SIGTERM); }
    QByteArray output() { return m_process.readAll(); }
    ~Ser2net() { stop(); }

private:
    QProcess m_process;
};

} // namespace

class TstNetworkWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (ser2netProgram().isEmpty())
            QSKIP("ser2net is not installed (Debian package ser2net)");
    }

    void windowReadsTheGaugeThroughSer2net_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("tcp:// (raw)") << false;
        QTest::newRow("rfc2217:// (the window sets 19200)") << true;
    }
    void windowReadsTheGaugeThroughSer2net() {
        QFETCH(bool, rfc2217);
        QTemporaryDir dir;
        QProcess sim;
        sim.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // --baud: the gauge answers in noise while the line runs at another rate.
        const QString pty =
            startPtyPeer(sim, ZR_SIM_PATH, {"--quiet", "--count", "123", "--baud", "19200"});
        QVERIFY(!pty.isEmpty());
        const auto stopSim = qScopeGuard([&] { stopWithSignal(sim, SIGTERM); });
        const quint16 port = freeTcpPort();
        Ser2net server;
        QVERIFY2(server.start(dir.path(), pty, rfc2217, port), server.output().constData());

        const QString address =
            QStringLiteral("%1://127.0.0.1:%2").arg(rfc2217 ? "rfc2217" : "tcp").arg(port);
        QCOMPARE(::symlink(address.toUtf8().constData(),
                           QFile::encodeName(dir.filePath("COM5")).constData()),
                 0);
        QVERIFY(writeCommSet(dir.path(), "5,19200\r\n"));
        ToolInDir tool(dir.path());
        QStringList stderrLines;
        tool.port->setOpenFailureReport([&](const QString& line) { stderrLines << line; });
        QVERIFY(tool.port->onNetwork());
        QVERIFY(tool.handlers->state().portReady);

        // 单次, pressed as soon as the window is up: the request waits for the server.
        tool.click("comDoOnce");
        QTRY_COMPARE_WITH_TIMEOUT(tool.text("txtValue(0)"), QString("123"), 5000);
        QCOMPARE(tool.window->frontLamp(), Lamp::imgConnected);
        if (rfc2217)
            QVERIFY(tool.port->networkLine().confirmed());

        // 循环 every 50 ms: the counter goes on.
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        const int before = tool.text("lblCounter").toInt();
        QTRY_VERIFY_WITH_TIMEOUT(tool.text("lblCounter").toInt() >= before + 5, 5000);
        QCOMPARE(tool.text("txtValue(0)"), QString("123"));
        QVERIFY(tool.answerer.texts().isEmpty());

        // ser2net goes: the lost-port message once, the loss on standard error.
        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!tool.port->portOpen() || !tool.port->networkLine().isConnected(),
                                 3000);
        QTRY_COMPARE_WITH_TIMEOUT(tool.answerer.texts(), QStringList{kPortMessage}, 3000);
        QVERIFY(waitTicks(*tool.window, 4));
        QCOMPARE(tool.answerer.texts(), QStringList{kPortMessage});
        QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
        QVERIFY(!tool.handlers->state().portReady);
        QVERIFY(!stderrLines.isEmpty());
        QVERIFY2(stderrLines[0].startsWith(QStringLiteral("zr4620d: COM5 (%1) was lost: the "
                                                          "server closed the connection")
                                               .arg(address)),
                 qPrintable(stderrLines.join('\n')));
        // The request that heard of it tried again: nobody listens now.
        QTRY_COMPARE_WITH_TIMEOUT(stderrLines.size(), 2, 3000);
        QVERIFY2(stderrLines[1].contains(
                     QStringLiteral("127.0.0.1:%1 refused the connection").arg(port)),
                 qPrintable(stderrLines[1]));
        tool.click("cmdStopOnce");

        // ser2net is back: the next request says the port is closed and connects again,
        // the one after it reads the gauge.
        QVERIFY2(server.start(dir.path(), pty, rfc2217, port), server.output().constData());
        tool.type("txtValue(0)", QString());
        tool.click("comDoOnce");
        QCOMPARE(tool.answerer.texts(), QStringList(2, kPortMessage));
        QTRY_VERIFY_WITH_TIMEOUT(tool.port->networkLine().isConnected(), 3000);
        tool.click("comDoOnce");
        QTRY_COMPARE_WITH_TIMEOUT(tool.text("txtValue(0)"), QString("123"), 5000);
        QCOMPARE(tool.answerer.texts().size(), 2);
    }
};

QTEST_MAIN(TstNetworkWindow)
#include "tst_network_window.moc"
