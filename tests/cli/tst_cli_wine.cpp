// The Windows build, zr4620d-cli.exe, under Wine against the simulated gauge: Wine maps COM4
// to the simulator's pty through the link dosdevices/com4 in its prefix, so the Win32 comm
// API (CreateFile, SetCommState, COMMTIMEOUTS) is the one that talks to the gauge.
#include "tests/cli/cli_run.h"
#include "tests/support/free_port.h"
#include "tests/support/peer_process.h"
#include "tests/support/ser2net_peer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

class TstCliWine : public QObject {
    Q_OBJECT

    QString m_wine;
    QTemporaryDir m_prefix;
    QProcess m_sim;

    CliRun wine(const QStringList& args, const QString& workingDir = {}) {
        QProcess process;
        if (!workingDir.isEmpty())
            process.setWorkingDirectory(workingDir);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WINEPREFIX", m_prefix.path());
        env.insert("WINEDEBUG", "-all");
        // No Mono or Gecko installer dialogs, no display needed.
        env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
        env.remove("DISPLAY");
        process.setProcessEnvironment(env);
        process.start(m_wine, QStringList{ZR_CLI_EXE} + args);
        if (!process.waitForStarted(10000))
            return {};
        return finishCli(process, 90000);
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        QSKIP("Wine runs on POSIX systems");
#endif
        m_wine = QStandardPaths::findExecutable("wine");
        if (m_wine.isEmpty())
            m_wine = QStandardPaths::findExecutable("wine64");
        if (m_wine.isEmpty())
            QSKIP("wine is not installed (scripts/setup.sh installs it)");
        if (!QFileInfo::exists(ZR_CLI_EXE))
            QSKIP("the Windows build " ZR_CLI_EXE " is missing (mingw-w64 not installed?)");
        QVERIFY(m_prefix.isValid());
        // The first run makes the prefix, dosdevices included.
        const CliRun first = wine({"--version"});
        QVERIFY2(first.status == 0, qPrintable(first.err));
        QCOMPARE(first.out.trimmed(), QStringLiteral("zr4620d-cli " ZR_VERSION));
        QVERIFY(QDir(m_prefix.filePath("dosdevices")).exists());
    }
    void cleanup() {
        stopWithSignal(m_sim, SIGTERM);
    }

    void findReadSetAddressThroughCom4() {
        const QString link = m_prefix.filePath("dosdevices/com4");
        QVERIFY(!startPtyPeer(m_sim, ZR_SIM_PATH,
                              {"--quiet", "--baud", "9600", "--address", "5", "--count", "9",
                               "--link", link})
                     .isEmpty());
        CliRun run = wine({"--port", "COM4", "find"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out.remove(u'\r'), QStringLiteral("address 5, 9600 baud\n"));

        run = wine({"--port", "COM4", "--baud", "9600", "--address", "5", "--json", "read"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(
            run.out.remove('\r'),
            QStringLiteral(R"({"address":5,"rain_count":9,"rain_mm":1.8,"registers":[9,0,120]})"
                           "\n"));

        run = wine({"--port", "COM4", "--baud", "9600", "--address", "5", "set-address", "6"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out.remove('\r'), QStringLiteral("address 5 -> 6\n"));
        run = wine({"--port", "COM4", "--baud", "9600", "--address", "6", "read"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
    }

    // Names beyond the ANSI code page, as a Chinese operator gives them: the files are made
    // under those very names (not garbled, not refused), and hold whole records.
    void nonAsciiLogAndReportNames() {
        const QString link = m_prefix.filePath("dosdevices/com4");
        QVERIFY(!startPtyPeer(m_sim, ZR_SIM_PATH,
                              {"--quiet", "--baud", "19200", "--count", "9", "--pour", "62.83",
                               "--rate", "40", "--link", link})
                     .isEmpty());
        QTemporaryDir work;
        const QString log = QStringLiteral("交换记录.csv");
        const QString report = QStringLiteral("生产报告.csv");
        CliRun run = wine({"--port", "COM4", "--log", log, "read"}, work.path());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        run = wine(
            {"--port", "COM4", "check", "--volume", "62.83", "--settle", "1", "--report", report},
            work.path());
        // The pour began when the gauge was plugged in, and Wine starts slowly: some tips
        // may fall before the first count. The verdict does not matter here, the file does.
        QVERIFY2(run.status == 0 || run.status == 1, qPrintable(run.err));
        QCOMPARE(QDir(work.path()).entryList(QDir::Files, QDir::Name), (QStringList{log, report}));
        QFile logFile(work.filePath(log));
        QVERIFY(logFile.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = logFile.readAll().split('\n');
        QCOMPARE(lines.size(), 4); // header, request, reply, and the empty rest
        QVERIFY(lines[0].startsWith("time,direction,bytes"));
        QVERIFY(lines[2].contains(",received,"));
        QFile reportFile(work.filePath(report));
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = reportFile.readAll();
        QVERIFY2(bytes.startsWith("time,command,port") && bytes.contains(",check,") &&
                     (bytes.contains(",PASS,") || bytes.contains(",FAIL,")) &&
                     bytes.count('\n') == 2,
                 bytes.constData());
    }

    // The register through the Win32 calls (LockFileEx, the replacing writer's MoveFileEx):
    // two calibrations one after the other take 0001 and 0002, the second carrying the first
    // in its history.
    void certificatesNumberedInTheRegister() {
        const QString link = m_prefix.filePath("dosdevices/com4");
        QTemporaryDir work;
        {
            QFile lab(work.filePath("lab.json"));
            QVERIFY(lab.open(QIODevice::WriteOnly));
            lab.write(R"({"laboratory": {"name": "Lab", "address": "1 Road"},
              "reference": {"name": "burette", "id": "B-1", "certificate": "C-1",
                            "kind": "volume", "relative_uncertainty": 0.002},
              "method": {"reference": "SOP", "funnel_tolerance_mm": 0.2, "approved_by": "A"},
              "register": {"dir": "register", "prefix": "ZR-"}})");
        }
        QStringList numbers;
        for (int run = 0; run < 2; ++run) {
            QVERIFY(!startPtyPeer(m_sim, ZR_SIM_PATH,
                                  {"--quiet", "--pour", "314.16", "--rate", "1200,2400", "--settle",
                                   "1.2", "--link", link})
                         .isEmpty());
            const CliRun r =
                wine({"--port",       "COM4",       "calibrate", "--intensities", "1200,2400",
                      "--volume",     "314.16",     "--settle",  "0.5",           "--no-prompt",
                      "--report",     "cal.csv",    "--lab",     "lab.json",      "--serial",
                      "SN-7",         "--customer", "C",         "--operator",    "O",
                      "--checked-by", "K"},
                     work.path());
            QVERIFY(stopWithSignal(m_sim, SIGTERM));
            QVERIFY2(r.status == 0, qPrintable(r.err));
            const auto m = QRegularExpression("certificate (ZR-\\d{4}-\\d{4})").match(r.out);
            QVERIFY2(m.hasMatch(), qPrintable(r.out));
            numbers << m.captured(1);
        }
        QVERIFY(numbers[0].endsWith("-0001") && numbers[1].endsWith("-0002"));
        QCOMPARE(QDir(work.filePath("register")).entryList({"ZR-*.json"}, QDir::Files, QDir::Name),
                 QStringList({numbers[0] + ".json", numbers[1] + ".json"}));
        QFile second(work.filePath("register/" + numbers[1] + ".json"));
        QVERIFY(second.open(QIODevice::ReadOnly));
        const QByteArray data = second.readAll();
        QVERIFY2(data.contains("\"number\": \"" + numbers[0].toUtf8() + "\""), data.constData());
    }

    // What is no port gets a reason that fits and advice that names only what the zip
    // holds (zr4620d-cli.exe alone: no zr4620d --map or --ports).
    void portThatWillNotOpen_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("notSaid");
        QTest::newRow("an absent COMn: the Device Manager")
            << "COM9"
            << "zr4620d-cli: COM9 (\\\\.\\COM9) did not open: "
            << "zr4620d --";
        QTest::newRow("a folder is no port in use") << "C:\\windows"
                                                    << "zr4620d-cli: C:\\windows did not open: "
                                                       "it is a folder. It is not a serial port: "
                                                       "give COMn (the Device Manager"
                                                    << "in use";
        QTest::newRow("NUL is no port that refuses a rate")
            << "NUL"
            << "zr4620d-cli: NUL did not open: it is not a serial port. It is not a serial "
               "port: give COMn"
            << "baud";
    }
    void portThatWillNotOpen() {
        QFETCH(QString, port);
        QFETCH(QString, says);
        QFETCH(QString, notSaid);
        CliRun run = wine({"--port", port, "read"});
        QCOMPARE(run.status, 3);
        run.err.remove(u'\r');
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY2(!run.err.contains(notSaid), qPrintable(run.err));
        QVERIFY2(!run.err.contains(" zr4620d --"), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    // Winsock's side of the device server lines: ser2net on the host's loopback in front of
    // the simulator, raw and RFC 2217, and a port where nothing listens.
    void deviceServersThroughWinsock() {
        if (Ser2netPeer::program().isEmpty())
            QSKIP("ser2net is not installed (Debian package ser2net)");
        const QString pty =
            startPtyPeer(m_sim, ZR_SIM_PATH, {"--quiet", "--baud", "9600", "--count", "255"});
        QVERIFY(!pty.isEmpty());
        QTemporaryDir dir;
        Ser2netPeer server;
        QVERIFY2(server.start(dir.path(), pty), server.output().constData());
        for (const QString& address : {server.rfc2217(), server.raw()}) {
            CliRun run = wine({"--port", address, "--baud", "9600", "read", "--count", "1"});
            QVERIFY2(run.status == 0, qPrintable(address + ": " + run.err));
            QCOMPARE(run.out.remove('\r'), QStringLiteral("rain count 255 = 51.0 mm\n"));
        }
        // Every rate set through RFC 2217; the gauge answers at its own.
        CliRun run = wine({"--port", server.rfc2217(), "scan", "--range", "1-2"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.remove('\r').startsWith("address 1, 9600 baud, rain count 255, "),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains("19200 baud: 0 gauge(s)") &&
                     run.err.contains("4800 baud: 0 gauge(s)"),
                 qPrintable(run.err));
        run = wine({"--port", server.raw(), "--baud", "9600", "scan", "--range", "1-2"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.remove('\r').startsWith("address 1, 9600 baud, rain count 255, "),
                 qPrintable(run.out));

        const QString nobody = QString::number(freeTcpPort());
        run = wine({"--port", "tcp://127.0.0.1:" + nobody, "--baud", "9600", "read"});
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("did not open: the connection was refused: nothing listens on "
                                  "port " +
                                  nobody + " at 127.0.0.1."),
                 qPrintable(run.err));
    }

    void badArgumentIsStatus2() {
        const CliRun run = wine({"--address", "300", "read"});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("--address 300: an address is 1 to 247"), qPrintable(run.err));
    }

    // The .exe has no live page: refused with the options (2), before COM9, which is no
    // port, could fail to open (3).
    void thePageIsRefusedBeforeThePortOpens() {
        const QString address = QStringLiteral("127.0.0.1:%1").arg(freeTcpPort());
        const CliRun run =
            wine({"--port", "COM9", "monitor", "--addresses", "1", "--http", address});
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains("--http " + address + ": this build has no live page"),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TstCliWine)
#include "tst_cli_wine.moc"
