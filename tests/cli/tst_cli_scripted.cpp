// zr4620d-cli against a scripted device on a pseudo-terminal: the test reads each request
// the tool sends and answers with the exact bytes of a case, or stays silent. The faults a
// simulator will not produce (another slave, an exception, a short write reply) come here.
#include "core/protocol/crc16.h"
#include "tests/cli/cli_run.h"
#include "tests/support/pty_peer.h"

#include <QtTest>

namespace {
// "010302000C+": hex, where + appends the CRC of the bytes of its part; "" for silence.
QByteArray frameOf(const QString& text) {
    QByteArray bytes;
    const QStringList parts = text.split(u'+');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray part = QByteArray::fromHex(parts[i].toLatin1());
        if (i + 1 < parts.size()) {
            const Bytes b = withCrc(Bytes(part.begin(), part.end()));
            part = QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        }
        bytes += part;
    }
    return bytes;
}

struct Step {
    QString request; // what the tool must send
    QString reply;   // what the device answers
};
} // namespace
Q_DECLARE_METATYPE(QList<Step>)

class TstCliScripted : public QObject {
    Q_OBJECT
private slots:
    void cases_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QList<Step>>("script");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        const QString read3 = "010300000003+";
        const QString read1 = "010300000001+";
        const QString coefRead = "010300050001+";
        const QString write800 = "01060A050320+";
        auto row = [](const char* name, QStringList args, QList<Step> script, int status,
                      const char* out, const char* err) {
            QTest::newRow(name) << args << script << status << QString(out) << QString(err);
        };
        row("read 010300000003 -> 0103060006000000 78", {"read"}, {{read3, "010306000C00000078+"}},
            0,
            "rain count 12 = 2.4 mm\nregister 1: 0\n"
            "register 2: 120\n",
            "");
        row("read: 65535 is unused", {"read"}, {{read3, "0103060006FFFFFFFF+"}}, 0,
            "register 1: unused", "");
        row("read: time-out", {"read"}, {{read3, ""}, {read3, ""}}, 1, "", "no reply");
        row("read: retry after a time-out answers", {"read"},
            {{read3, ""}, {read3, "010306000C00000078+"}}, 0, "rain count 12", "");
        row("read: wrong CRC", {"read"}, {{read3, "010306000C000000780000"}}, 4, "", "bad CRC");
        row("read: another slave's address", {"read"}, {{read3, "020306000C00000078+"}}, 4, "",
            "another slave");
        row("read: wrong function", {"read"}, {{read3, "010406000C00000078+"}}, 4, "",
            "wrong function");
        row("read: wrong byte count", {"read"}, {{read3, "010304000C00000078+"}}, 4, "",
            "wrong byte count");
        row("read: exception 2", {"read"}, {{read3, "018302+"}}, 4, "",
            "exception 2 (illegal data address)");
        row("read: exception 9 by number", {"read"}, {{read3, "018309+"}}, 4, "", "exception 9\n");
        row("read: noise after the reply is reported, not read", {"read"},
            {{read3, "010306000C00000078+55AA"}}, 0, "rain count 12", "not read: 55 AA");
        row("coefficient", {"coefficient"}, {{coefRead, "01030201F4+"}}, 0, "coefficient 500", "");
        row("coefficient 800, the gauge's short write reply", {"coefficient", "800"},
            {{write800, "01060A20+"}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "");
        row("coefficient 800, a plain Modbus echo", {"coefficient", "800"},
            {{write800, write800}, {coefRead, "0103020320+"}}, 0,
            "coefficient 800 (written and read back)", "");
        row("coefficient 800, read back differs", {"coefficient", "800"},
            {{write800, write800}, {coefRead, "01030201F4+"}}, 1, "", "reads 500");
        row("coefficient 2000 warns", {"coefficient", "2000"},
            {{"01060A0507D0+", "01060A0507D0+"}, {coefRead, "01030207D0+"}}, 0, "coefficient 2000",
            "outside the usual");
        row("coefficient 800, write refused by an exception", {"coefficient", "800"},
            {{write800, "018603+"}}, 4, "", "illegal data value");
        row("clear", {"clear"}, {{"01060A060000+", "01060A060000+"}, {read1, "0103020000+"}}, 0,
            "rain count 0 (cleared)", "");
        row("clear --value 1, count stays", {"clear", "--value", "1"},
            {{"01060A060001+", "01060A060001+"}, {read1, "0103020007+"}}, 1, "", "reads 7");
        row("set-address 5, short reply 01060B05", {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B05+"},
             {"050300000001+", "0503020000+"},
             {read1, ""},
             {read1, ""}},
            0, "address 1 -> 5", "");
        row("set-address 5, echo 01060B000005", {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B000005+"},
             {"050300000001+", "0503020000+"},
             {read1, ""},
             {read1, ""}},
            0, "address 1 -> 5", "");
        row("set-address 5, old address still answers", {"set-address", "5"},
            {{"050300000001+", ""},
             {"050300000001+", ""},
             {"01060B000005+", "01060B000005+"},
             {"050300000001+", "0503020000+"},
             {read1, "0103020000+"}},
            1, "", "still answers");
        row("set-address 5 refused: 5 answers", {"set-address", "5"},
            {{"050300000001+", "0503020000+"}}, 1, "", "nothing written");
        row("find", {"find", "--bauds", "19200"}, {{"FA250200000199FE", "FA25020900+"}}, 0,
            "address 9, 19200 baud\n", "");
        row("find: colliding replies", {"find", "--bauds", "19200"},
            {{"FA250200000199FE", "FA25020100C0DB"}}, 4, "", "use scan");
    }

    void cases() {
        QFETCH(QStringList, args);
        QFETCH(QList<Step>, script);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        QProcess cli;
        cli.start(ZR_CLI_PATH, QStringList{"--port", peer.slavePath(), "--timeout", "300"} + args);
        QVERIFY(cli.waitForStarted(5000));
        for (const Step& step : script) {
            const QByteArray expected = frameOf(step.request);
            const QByteArray got = peer.readAll(5000, int(expected.size()));
            QCOMPARE(got.toHex(' '), expected.toHex(' '));
            if (!step.reply.isEmpty())
                QVERIFY(peer.write(frameOf(step.reply)));
        }
        const CliRun run = finishCli(cli);
        QVERIFY2(run.status == status,
                 qPrintable(QString("status %1, stderr: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.out.contains(out), qPrintable("stdout: " + run.out));
        QVERIFY2(run.err.contains(err), qPrintable("stderr: " + run.err));
        if (status != 0)
            QVERIFY2(run.out.isEmpty(), qPrintable("stdout: " + run.out));
        // Nothing more than the script: a refused set-address writes nothing.
        QCOMPARE(peer.readAll(0).toHex(' '), QByteArray());
    }

    // A wrong command line sends nothing and prints nothing on stdout.
    void badArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("names");
        QTest::newRow("--address 300")
            << QStringList{"--address", "300", "read"} << "--address 300: an address is 1 to 247";
        QTest::newRow("--address x") << QStringList{"read", "--address", "x"} << "--address x";
        QTest::newRow("--baud 1234") << QStringList{"--baud", "1234", "find"} << "--baud 1234";
        QTest::newRow("--count 25") << QStringList{"read", "--count", "25"} << "--count 25";
        QTest::newRow("--watch 10") << QStringList{"read", "--watch", "10"} << "--watch 10";
        QTest::newRow("coefficient 70000")
            << QStringList{"coefficient", "70000"} << "V 70000: a coefficient is 0 to 65535";
        QTest::newRow("set-address 36")
            << QStringList{"set-address", "36"} << "NEW 36: a new address is 1 to 35";
        QTest::newRow("set-address without NEW") << QStringList{"set-address"} << "NEW";
        QTest::newRow("--range 9-2") << QStringList{"scan", "--range", "9-2"} << "--range 9-2";
        QTest::newRow("--bauds 9600,x")
            << QStringList{"scan", "--bauds", "9600,x"} << "--bauds x: a baud rate is one of";
        QTest::newRow("--port COM0") << QStringList{"--port", "COM0", "read"} << "--port COM0";
        QTest::newRow("unknown command") << QStringList{"bogus"} << "bogus: not a command";
        QTest::newRow("no command") << QStringList{} << "subcommand";
        QTest::newRow("--csv with --json") << QStringList{"scan", "--csv", "--json"} << "--csv";
    }
    void badArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, names);
        PtyPeer peer;
        if (!peer.isValid())
            QSKIP("no pseudo-terminals here");
        const QStringList port =
            args.contains("--port") ? QStringList() : QStringList{"--port", peer.slavePath()};
        const CliRun run = runCli(ZR_CLI_PATH, port + args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(names), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(peer.readAll(100).size(), 0);
    }

    void portThatWillNotOpen_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::newRow("absent device") << "/nonexistent/ttyUSB9"
                                       << "/nonexistent/ttyUSB9 did not open: No such file";
        QTest::newRow("COM200 without a link is /dev/ttyS199")
            << "COM200"
            << "COM200 (/dev/ttyS199) did not open";
        QTest::newRow("not a terminal") << "/dev/null"
                                        << "/dev/null did not open";
    }
    void portThatWillNotOpen() {
        QFETCH(QString, port);
        QFETCH(QString, says);
        const CliRun run = runCli(ZR_CLI_PATH, {"--port", port, "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    void helpAndVersion() {
        const CliRun help = runCli(ZR_CLI_PATH, {"--help"});
        QCOMPARE(help.status, 0);
        for (const char* s : {"find", "scan", "read", "coefficient", "clear", "set-address",
                              "batch", "check", "--port", "--json", "Exit status", "130"})
            QVERIFY2(help.out.contains(s), s);
        // The commands' own options are on the main page too: help2man makes the manual
        // page from it alone.
        for (const char* s : {"--range", "--bauds", "--csv", "--count", "--watch", "--value",
                              "--find", "set-address NEW", "coefficient [V]"})
            QVERIFY2(help.out.contains(s), s);
        for (const QString& command :
             {"", "find", "scan", "read", "coefficient", "clear", "set-address"}) {
            const CliRun page =
                runCli(ZR_CLI_PATH,
                       command.isEmpty() ? QStringList{"--help"} : QStringList{command, "--help"});
            QCOMPARE(page.status, 0);
            for (const QString& line : page.out.split('\n'))
                QVERIFY2(line.size() <= 80, qPrintable(command + " --help: " + line));
        }
        const CliRun version = runCli(ZR_CLI_PATH, {"--version"});
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out.trimmed(), QStringLiteral("zr4620d-cli " ZR_VERSION));
    }
};

QTEST_GUILESS_MAIN(TstCliScripted)
#include "tst_cli_scripted.moc"
