// zr4620d's options: what each command line asks for, and a copy of the real program
// run from a folder of its own (portable), doing each console task there.
#include "app/command_line.h"
#include "app/text_columns.h"
#include "tests/support/lock_files.h"
#include "tests/support/pty_peer.h"
#include "tests/support/silent_listener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <clocale>
#include <filesystem>
#include <memory>

using Action = CommandLine::Action;

class TstCommandLine : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QStringList>("mappings");
        const auto row = [](const char* name, QStringList args, Action a, bool error,
                            QStringList maps = {}) {
            QTest::newRow(name) << args << int(a) << error << maps;
        };
        row("nothing opens the window", {}, Action::OpenWindow, false);
        row("--help", {"--help"}, Action::Help, false);
        row("-h", {"-h"}, Action::Help, false);
        row("--version", {"--version"}, Action::Version, false);
        row("--ports", {"--ports"}, Action::Ports, false);
        row("--check-port", {"--check-port"}, Action::CheckPort, false);
        row("--map with =", {"--map=COM4=/dev/ttyUSB0"}, Action::Map, false, {"COM4=/dev/ttyUSB0"});
        row("--map twice, in order", {"--map", "COM4=/dev/a", "--map", "COM5="}, Action::Map, false,
            {"COM4=/dev/a", "COM5="});
        row("--map without its value", {"--map"}, Action::Map, true);
        row("two tasks at once", {"--ports", "--check-port"}, Action::CheckPort, true);
        row("unknown option", {"--bogus"}, Action::OpenWindow, true);
        row("stray argument", {"COM4"}, Action::OpenWindow, true);
        row("--log twice", {"--log", "a.csv", "--log", "b.csv"}, Action::OpenWindow, true);
        row("--log empty", {"--log", ""}, Action::OpenWindow, true);
        row("--log with a console task", {"--log", "a.csv", "--map", "COM4="}, Action::Map, true,
            {"COM4="});
        row("help wins over a wrong line", {"--bogus", "--help"}, Action::Help, false);
        row("version wins over a task", {"--ports", "--version"}, Action::Version, false);
        row("--connect-timeout for the window", {"--connect-timeout", "500"}, Action::OpenWindow,
            false);
        row("--connect-timeout with --check-port", {"--check-port", "--connect-timeout=100"},
            Action::CheckPort, false);
        row("--connect-timeout below 100", {"--connect-timeout", "99"}, Action::OpenWindow, true);
        row("--connect-timeout above 60000", {"--connect-timeout", "60001"}, Action::OpenWindow,
            true);
        row("--connect-timeout not a number", {"--connect-timeout", "3s"}, Action::OpenWindow,
            true);
        row("--connect-timeout twice", {"--connect-timeout", "500", "--connect-timeout", "600"},
            Action::OpenWindow, true);
        row("--correction with a record's chart", {"--chart", "rain.csv", "--correction", "c.json"},
            Action::OpenWindow, false);
        row("--correction with the live chart", {"--chart", "--correction=c.json"},
            Action::OpenWindow, false);
        row("--correction without --chart", {"--correction", "c.json"}, Action::OpenWindow, true);
        row("--correction twice", {"--chart", "--correction", "a.json", "--correction", "b.json"},
            Action::OpenWindow, true);
        row("--correction empty", {"--chart", "--correction", ""}, Action::OpenWindow, true);
    }

    void connectTimeoutIsTheGivenOneOrThreeSeconds() {
        CommandLineOptions options;
        QCOMPARE(options.parse({"zr4620d"}).connectTimeoutMs, 3000);
        QCOMPARE(options.parse({"zr4620d", "--connect-timeout", "750"}).connectTimeoutMs, 750);
        const CommandLine wrong = options.parse({"zr4620d", "--connect-timeout", "0"});
        QCOMPARE(wrong.error.text(), QStringLiteral("--connect-timeout takes one whole number of "
                                                    "milliseconds from 100 to 60000, not '0'."));
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(bool, error);
        QFETCH(QStringList, mappings);
        CommandLineOptions options;
        const CommandLine line = options.parse(QStringList{"zr4620d"} + arguments);
        QCOMPARE(int(line.action), action);
        QCOMPARE(!line.error.isEmpty(), error);
        if (!error)
            QCOMPARE(line.mappings, mappings);
    }

    // Qt's own options go to QApplication and nowhere else; the rest is the tool's, parsed
    // once. qt holds the indexes of Qt's arguments in the whole line.
    void qtOptionsSetAside_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QList<qsizetype>>("qt");
        const auto row = [](const char* name, QStringList args, Action a, bool error,
                            QList<qsizetype> qt) {
            QTest::newRow(name) << args << int(a) << error << qt;
        };
        row("-platform with its value", {"-platform", "offscreen"}, Action::OpenWindow, false,
            {1, 2});
        row("Qt's and ours mixed", {"--log", "a.csv", "-style", "fusion", "-reverse"},
            Action::OpenWindow, false, {3, 4, 5});
        row("inline value", {"-style=fusion"}, Action::OpenWindow, false, {1});
        row("a value of ours that looks like Qt's", {"--log", "-reverse"}, Action::OpenWindow,
            false, {});
        row("console task beside a Qt option", {"-platform", "xcb", "--ports"}, Action::Ports,
            false, {1, 2});
        row("bare -platform", {"-platform"}, Action::OpenWindow, true, {});
        row("empty -style", {"-style", "", "--ports"}, Action::Ports, true, {});
        row("one dash, not Qt's", {"-xyz"}, Action::OpenWindow, true, {});
        row("Qt's option with two dashes is not Qt's", {"--platform", "offscreen"},
            Action::OpenWindow, true, {});
    }
    void qtOptionsSetAside() {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(bool, error);
        QFETCH(QList<qsizetype>, qt);
        CommandLineOptions options;
        const CommandLine line = options.parse(QStringList{"zr4620d"} + arguments);
        QCOMPARE(int(line.action), action);
        QVERIFY2(line.error.isEmpty() != error, qPrintable(line.error.text()));
        if (!error)
            QCOMPARE(line.qtArguments, qt);
    }

    // --log is no console task: the window opens and logs.
    void logOpensTheWindowWithItsFile() {
        CommandLineOptions options;
        const CommandLine line = options.parse({"zr4620d", "--log", "rain.csv"});
        QCOMPARE(int(line.action), int(Action::OpenWindow));
        QVERIFY(line.error.isEmpty());
        QCOMPARE(line.logFile, QStringLiteral("rain.csv"));
        QVERIFY(!options.parse({"zr4620d", "--log"}).error.isEmpty());
        QVERIFY(options.parse({"zr4620d"}).logFile.isEmpty());
    }

    // --chart opens the window too; with a file, that log's chart alone.
    void chartWithOrWithoutALog() {
        CommandLineOptions options;
        const CommandLine live = options.parse({"zr4620d", "--chart"});
        QCOMPARE(int(live.action), int(Action::OpenWindow));
        QVERIFY(live.error.isEmpty() && live.chart && live.chartLog.isEmpty());
        const CommandLine record = options.parse({"zr4620d", "--chart", "rain.csv"});
        QVERIFY(record.error.isEmpty() && record.chart);
        QCOMPARE(record.chartLog, QStringLiteral("rain.csv"));
        // The second file is the stray one, and the message names it.
        const CommandLine two = options.parse({"zr4620d", "--chart", "a.csv", "b.csv"});
        QCOMPARE(two.error.arguments, QStringList{"b.csv"});
        const CommandLine stray = options.parse({"zr4620d", "rain.csv"});
        QVERIFY(!stray.error.isEmpty() && !stray.chart);
        // An archive's gauge: with a file only, one address of 1 to 247.
        const CommandLine gauge =
            options.parse({"zr4620d", "--chart", "archive.db", "--address", "5"});
        QVERIFY(gauge.error.isEmpty());
        QCOMPARE(gauge.chartAddress.value_or(0), 5);
        QVERIFY(!options.parse({"zr4620d", "--chart", "archive.db"}).chartAddress);
        for (const QStringList& wrong :
             {QStringList{"zr4620d", "--chart", "--address", "5"},
              QStringList{"zr4620d", "--chart", "a.db", "--address", "248"},
              QStringList{"zr4620d", "--chart", "a.db", "--address", "five"},
              QStringList{"zr4620d", "--chart", "a.db", "--address", "1", "--address", "2"}})
            QVERIFY2(!options.parse(wrong).error.isEmpty(), qPrintable(wrong.join(' ')));
    }

    void helpNamesTheSettingsDirectory() {
        CommandLineOptions options;
        const QString help = options.helpText(
            {SettingsMode::Installed, QStringLiteral("/home/ann/.config/zr4620d")});
        for (const char* s : {"--ports", "--map", "--check-port", "--version",
                              "/home/ann/.config/zr4620d (installed"})
            QVERIFY2(help.contains(s), s);
    }

    void initTestCase() {
        ZR_REQUIRE_PTYS();
#ifndef Q_OS_UNIX
        QSKIP("the program's copy and links need a POSIX system");
#endif
        QVERIFY(m_dir.isValid());
        // A copied folder is portable: everything lands beside the copy.
        m_tool = m_dir.filePath("zr4620d");
        QVERIFY(QFile::copy(QStringLiteral(ZR_TOOL_PATH), m_tool));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_dir.filePath("home"));
        m_env.insert("XDG_CONFIG_HOME", m_dir.filePath("home/.config"));
        m_env.remove("DISPLAY");
        m_env.remove("WAYLAND_DISPLAY");
        m_env.remove("QT_QPA_PLATFORM");
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            m_env.remove(name);
        m_env.insert("LANG", "C.UTF-8");
    }

    // Without XDG_RUNTIME_DIR (a root shell, sudo) the certificate and the chart start
    // without Qt's warning about it, in a private directory of their own; one that is not
    // private is not taken.
    void realProgramWithoutRuntimeDirectory() {
#ifdef Q_OS_UNIX
        const QProcessEnvironment before = m_env;
        const QString tmp = m_dir.filePath("tmp");
        QVERIFY(QDir().mkpath(tmp));
        m_env.remove("XDG_RUNTIME_DIR");
        m_env.insert("TMPDIR", tmp);
        const QStringList certificate{"--certificate", m_dir.filePath("none.json"), "-o",
                                      m_dir.filePath("none.pdf")};
        QCOMPARE(run(certificate), 2);
        const QString dir = tmp + QStringLiteral("/runtime-%1").arg(getuid());
        QVERIFY2(!m_err.contains("XDG_RUNTIME_DIR"), qPrintable(m_err));
        QVERIFY(QFileInfo(dir).isDir());
        QCOMPARE(QFile::permissions(dir) & 0x0077, QFileDevice::Permissions());
        QVERIFY(QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther));
        QCOMPARE(run(certificate), 2);
        QVERIFY2(m_err.contains("XDG_RUNTIME_DIR"), qPrintable(m_err));
        m_env = before;
#endif
    }

    void realProgramConsoleTasks() {
        QCOMPARE(run({"--version"}), 0);
        QCOMPARE(m_out, QStringLiteral("zr4620d " ZR_VERSION "\n"));

        QCOMPARE(run({"--help"}), 0);
        QVERIFY2(m_out.contains(QStringLiteral("%1 (portable").arg(m_dir.path())),
                 qPrintable(m_out));
        for (const QString& line : m_out.split(u'\n'))
            QVERIFY2(displayWidth(line) <= 80, qPrintable(line));
        QVERIFY2(m_out.startsWith(QStringLiteral("Usage: %1 [options]\n").arg(m_tool)),
                 qPrintable(m_out));
        QVERIFY2(m_out.endsWith("' rain.csv\n"), qPrintable(m_out.right(200)));

        QCOMPARE(run({"--map", "COM4=" + m_dir.filePath("zr4620d")}), 1);
        QVERIFY2(m_err.contains("is not a serial device"), qPrintable(m_err));
        QVERIFY(!QFileInfo(m_dir.filePath("COM4")).isSymLink());

        // A character device is not yet a serial port: it must be a terminal.
        QCOMPARE(run({"--map", "COM4=/dev/null"}), 1);
        QVERIFY2(m_err.contains("/dev/null is not a serial device (Inappropriate ioctl"),
                 qPrintable(m_err));
        QVERIFY(!QFileInfo(m_dir.filePath("COM4")).isSymLink());
        QCOMPARE(run({"--map", "COM17=/dev/ttyUSB0"}), 1);
        QVERIFY2(m_err.contains("n from 1 to 16; nothing changed"), qPrintable(m_err));
        QVERIFY(!QFileInfo(m_dir.filePath("COM17")).isSymLink());

        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QCOMPARE(run({"--map", "COM4=" + peer.slavePath()}), 0);
        QCOMPARE(QFileInfo(m_dir.filePath("COM4")).symLinkTarget(), peer.slavePath());
        QVERIFY(QFile::link(m_dir.filePath("unplugged"), m_dir.filePath("COM16")));
        QCOMPARE(run({"--ports"}), 0);
        QVERIFY2(
            m_out.contains(
                QStringLiteral("COM4 -> %1 (link in %2)\n").arg(peer.slavePath(), m_dir.path())),
            qPrintable(m_out));
        QVERIFY(m_out.contains("COM5 = /dev/ttyS4 (no link, the fallback device"));
        QVERIFY2(m_out.contains("\n  COM1 = /dev/ttyS0 (no link, the fallback device"),
                 qPrintable(m_out));
        QVERIFY2(m_out.contains(QStringLiteral("\n  COM16 -> %1 (link in %2, missing)\n")
                                    .arg(m_dir.filePath("unplugged"), m_dir.path())),
                 qPrintable(m_out));
        QCOMPARE(run({"--map", "COM16="}), 0);
        QVERIFY(!QFileInfo(m_dir.filePath("COM16")).isSymLink());

        QCOMPARE(run({"--map", "COM4="}), 0);
        QVERIFY(!QFileInfo::exists(m_dir.filePath("COM4")));

        QCOMPARE(run({"-platform"}), 2);
        QVERIFY2(m_err.contains("-platform needs a value"), qPrintable(m_err));
        QCOMPARE(run({"--log", "a.csv", "--log", "b.csv"}), 2);
        // Told apart without a display: no window system is touched for a wrong line.
        QCOMPARE(run({"-reverse", "--bogus"}), 2);
        QVERIFY2(m_err.contains("Unknown option 'bogus'"), qPrintable(m_err));
        QCOMPARE(run({"-xyz"}), 2);
        QVERIFY2(m_err.contains("Unknown option"), qPrintable(m_err));
        QCOMPARE(run({"--bogus"}), 2);
        // The program as it was started: a build tree's zr4620d is not on the PATH.
        QCOMPARE(m_err,
                 QStringLiteral("zr4620d: Unknown option 'bogus'. (see %1 --help)\n").arg(m_tool));
        // Nothing went into the user's settings directory of a portable program.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("home/.config/zr4620d")));
    }

    // A curve that cannot correct is refused before any window (none could open here: no
    // display), with status 2, the file named and why.
    void realProgramRefusesCorrections_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        const QByteArray points =
            R"("points":[{"intensity_mm_min":5},{"intensity_mm_min":20},{"intensity_mm_min":40}])";
        const auto data = [&](const QByteArray& curve, const QByteArray& pts) {
            return R"({"format":"zr4620d-calibration","complete":true,"curve":)" + curve + "," +
                   pts + "}";
        };
        QTest::newRow("not JSON") << QByteArray("{\"format\": ") << "not JSON";
        QTest::newRow("another format")
            << QByteArray(R"({"format":"something else","complete":true})")
            << "not a calibration's certificate data";
        QTest::newRow("not completed")
            << QByteArray(R"({"format":"zr4620d-calibration","complete":false})")
            << "not completed";
        QTest::newRow("beta 0") << data(R"({"alpha":1.02,"beta":0})", points) << "beta";
        QTest::newRow("beta below 0") << data(R"({"alpha":1.02,"beta":-0.5})", points) << "beta";
        QTest::newRow("alpha a string")
            << data(R"({"alpha":"1","beta":1})", points) << "no alpha and beta";
        QTest::newRow("a range of one intensity")
            << data(R"({"alpha":1.02,"beta":0.98})",
                    R"("points":[{"intensity_mm_min":5},{"intensity_mm_min":5}])")
            << "range";
        QTest::newRow("no points")
            << data(R"({"alpha":1.02,"beta":0.98})", R"("points":[])") << "no points";
        QTest::newRow("no such file") << QByteArray() << "No such file";
    }
    void realProgramRefusesCorrections() {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath("curve.json");
        QFile::remove(path);
        if (!json.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(json);
        }
        QCOMPARE(run({"--chart", m_dir.filePath("rain.csv"), "--correction", path}), 2);
        QVERIFY2(m_err.startsWith(QStringLiteral("zr4620d: --correction %1: ").arg(path)),
                 qPrintable(m_err));
        QVERIFY2(m_err.contains(reason), qPrintable(m_err));
    }

    // One language a line, by the locale: the tool's words and the system's reason alike.
    void realProgramSpeaksTheLocalesLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("line");
        QTest::newRow("zh_CN.UTF-8")
            << "zh_CN.UTF-8"
            << "zr4620d：/dev/null 不是串口设备（对设备不适当的 ioctl 操作）（串口是终端设备";
        QTest::newRow("C.UTF-8") << "C.UTF-8"
                                 << "zr4620d: /dev/null is not a serial device (Inappropriate "
                                    "ioctl for device) (a serial port is a terminal device";
    }
    void realProgramSpeaksTheLocalesLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, line);
        if (!std::setlocale(LC_ALL, lang.toLatin1().constData()))
            QSKIP(qPrintable(lang + " is not installed here (scripts/setup.sh makes it as root)"));
        std::setlocale(LC_ALL, "C");
        const QProcessEnvironment plain = m_env;
        m_env.insert("LANG", lang);
        const int status = run({"--map", "COM4=/dev/null"});
        const QString said = m_err;
        const QString help = run({"--help"}) == 0 ? m_out : QString();
        m_env = plain;
        QCOMPARE(status, 1);
        QVERIFY2(said.startsWith(line), qPrintable(said));
        for (const QString& helpLine : help.split(u'\n'))
            QVERIFY2(displayWidth(helpLine) <= 80, qPrintable(helpLine));
        QVERIFY(!help.isEmpty());
    }

    void realProgramChecksThePort() {
        QCOMPARE(run({"--map", "COM4=" + m_dir.filePath("gone")}), 1); // refused: absent
        QVERIFY(QFile::link(m_dir.filePath("gone"), m_dir.filePath("COM4")));
        QCOMPARE(run({"--check-port"}), 1);
        QVERIFY2(
            m_err.contains(QStringLiteral("COM4 (%1) did not open").arg(m_dir.filePath("gone"))),
            qPrintable(m_err));
        QVERIFY(m_err.contains("No such device"));

        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QVERIFY(peer.linkAs(m_dir.path(), QStringLiteral("COM7")));
        QFile saved(m_dir.filePath("comm.set"));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write("7,9600\r\n");
        saved.close();
        QCOMPARE(run({"--check-port"}), 0);
        QVERIFY2(m_out.contains(QStringLiteral("COM7 (%1) opens.").arg(peer.slavePath())),
                 qPrintable(m_out + m_err));
        QCOMPARE(m_err, QString());
    }

    // A device server's address is the link's text; nothing is resolved or connected.
    void realProgramMapsNetworkLines_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("stored");
        QTest::newRow("raw") << "tcp://10.0.0.7:4001"
                             << "tcp://10.0.0.7:4001";
        QTest::newRow("rfc2217 by name") << "rfc2217://ser2net.lab:2217"
                                         << "rfc2217://ser2net.lab:2217";
        QTest::newRow("IPv6 in brackets") << "rfc2217://[fd00::7]:2217"
                                          << "rfc2217://[fd00::7]:2217";
        QTest::newRow("scheme in capitals, written back plain") << "TCP://10.0.0.7:4001"
                                                                << "tcp://10.0.0.7:4001";
        QTest::newRow("a name that resolves nowhere is still mapped")
            << "tcp://no-such-server.invalid:4001"
            << "tcp://no-such-server.invalid:4001";
    }
    void realProgramMapsNetworkLines() {
        QFETCH(QString, target);
        QFETCH(QString, stored);
        QCOMPARE(run({"--map", "COM5=" + target}), 0);
        QCOMPARE(m_err, QString());
        QCOMPARE(
            m_out,
            QStringLiteral("COM5 -> %1 (network line, link in %2)\n").arg(stored, m_dir.path()));
        QCOMPARE(linkText(m_dir.filePath("COM5")), stored);
        QCOMPARE(run({"--ports"}), 0);
        QVERIFY2(m_out.contains(QStringLiteral("\n  COM5 -> %1 (network line, link in %2)\n")
                                    .arg(stored, m_dir.path())),
                 qPrintable(m_out));
        QCOMPARE(run({"--map", "COM5="}), 0);
        QVERIFY(!QFileInfo(m_dir.filePath("COM5")).isSymLink());
    }

    void realProgramRefusesMalformedNetworkLines_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("said");
        QTest::newRow("no port") << "tcp://10.0.0.7"
                                 << "tcp://10.0.0.7: no port";
        QTest::newRow("no host") << "rfc2217://:2217"
                                 << "rfc2217://:2217: no host";
        QTest::newRow("port 0") << "tcp://10.0.0.7:0"
                                << "the port must be a number from 1 to 65535";
        QTest::newRow("port above 65535") << "tcp://10.0.0.7:65536"
                                          << "the port must be a number from 1 to 65535";
        QTest::newRow("IPv6 without brackets") << "tcp://fd00::7:4001"
                                               << "an IPv6 address goes in brackets";
        QTest::newRow("text after the port") << "tcp://10.0.0.7:4001/x"
                                             << "not \"4001/x\"";
    }
    void realProgramRefusesMalformedNetworkLines() {
        QFETCH(QString, target);
        QFETCH(QString, said);
        // What COM5 stood for before stays as it was.
        QCOMPARE(run({"--map", "COM5=tcp://10.0.0.1:4001"}), 0);
        QCOMPARE(run({"--map", "COM5=" + target}), 1);
        QVERIFY2(m_err.startsWith("zr4620d: " + target + ": "), qPrintable(m_err));
        QVERIFY2(m_err.contains(said), qPrintable(m_err));
        QVERIFY2(m_err.contains("COM5 is unchanged"), qPrintable(m_err));
        QCOMPARE(m_out, QString());
        QCOMPARE(linkText(m_dir.filePath("COM5")), QString("tcp://10.0.0.1:4001"));
        QCOMPARE(run({"--map", "COM5="}), 0);
    }

    // --check-port connects as the window would, to a server the test plays; for rfc2217 it
    // says what the server made of COM-PORT-OPTION.
    void realProgramChecksANetworkLine_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("serverSays"); // "<refused>": nobody listens
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        const QByteArray agrees = QByteArray::fromHex("fffd2c");
        const QByteArray answers = QByteArray::fromHex("fffa2c6500002580fff0fffa2c6608fff0"
                                                       "fffa2c6701fff0fffa2c6801fff0");
        QTest::newRow("raw connects") << "tcp" << QByteArray() << 0
                                      << "connects to 127.0.0.1:%1; the line runs at the "
                                         "server's settings.";
        QTest::newRow("raw refused") << "tcp" << QByteArray("<refused>") << 1
                                     << "did not open: 127.0.0.1:%1 refused the connection";
        QTest::newRow("rfc2217 agreed and set")
            << "rfc2217" << agrees + answers << 0
            << "the server agreed to COM-PORT-OPTION (RFC 2217) and set 9600,N,8,1.";
        QTest::newRow("rfc2217 refused by the server")
            << "rfc2217" << QByteArray::fromHex("fffe2c") << 0
            << "but the server refused COM-PORT-OPTION";
        QTest::newRow("rfc2217 silent server")
            << "rfc2217" << QByteArray() << 0 << "but the server did not answer COM-PORT-OPTION";
    }
    // --connect-timeout bounds --check-port's wait for a server that never answers.
    void realProgramWaitsForAServerAsLongAsTold() {
        SilentListener silent;
        QVERIFY(silent.port() != 0);
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(silent.port());
        QFile saved(m_dir.filePath("comm.set"));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write("5,9600\r\n");
        saved.close();
        QCOMPARE(run({"--map", "COM5=" + address}), 0);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(run({"--check-port", "--connect-timeout", "300"}), 1);
        const qint64 took = clock.elapsed();
        QVERIFY2(m_err.contains(QStringLiteral("zr4620d: COM5 (%1) did not open: 127.0.0.1:%2 did "
                                               "not answer within 300 ms")
                                    .arg(address)
                                    .arg(silent.port())),
                 qPrintable(m_err));
        QVERIFY2(took >= 300 && took < kConnectTimeoutMs, qPrintable(QString::number(took)));
        QVERIFY(QFile::remove(m_dir.filePath("comm.set")));
        QCOMPARE(run({"--map", "COM5="}), 0);
    }

    void realProgramChecksANetworkLine() {
        QFETCH(QString, scheme);
        QFETCH(QByteArray, serverSays);
        QFETCH(int, status);
        QFETCH(QString, said);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const quint16 port = server.serverPort();
        if (serverSays == "<refused>")
            server.close();
        // The answers go out once the client has sent its last setting (stop bits).
        connect(&server, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = server.nextPendingConnection();
            const QByteArray agreement = serverSays.left(3);
            auto wire = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [s, wire, rest = serverSays.mid(3)] {
                *wire += s->readAll();
                if (wire->contains(QByteArray::fromHex("fffa2c0401fff0")))
                    s->write(rest);
            });
            s->write(agreement);
        });
        QFile saved(m_dir.filePath("comm.set"));
        QVERIFY(saved.open(QIODevice::WriteOnly));
        saved.write("5,9600\r\n");
        saved.close();
        const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port);
        QCOMPARE(run({"--map", "COM5=" + address}), 0);

        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(m_tool, {"--check-port"});
        // The server answers from this event loop while the program waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 10000);
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), status);
        const QString expected = said.contains(QLatin1String("%1")) ? said.arg(port) : said;
        QVERIFY2((status == 0 ? out : err).contains(expected), qPrintable(out + err));
        QVERIFY2((status == 0 ? out : err)
                     .startsWith((status == 0 ? QString() : QStringLiteral("zr4620d: ")) +
                                 QStringLiteral("COM5 (%1)").arg(address)),
                 qPrintable(out + err));
        QCOMPARE((status == 0 ? err : out), QString());
        QVERIFY(QFile::remove(m_dir.filePath("comm.set")));
        QCOMPARE(run({"--map", "COM5="}), 0);
    }

    // Whatever comm.set holds, --check-port comes to the window's verdict at start-up and
    // names the actual problem.
    void checkPortReachesStartUpsVerdict_data() {
        QTest::addColumn<QByteArray>("content"); // "<fifo>", "<directory>": made as such
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("342C31393230300D0A") << QByteArray("4,19200\r\n") << 0 << "opens.";
        QTest::newRow("negative rate 4,-5") << QByteArray("4,-5\r\n") << 1 << "baud rate -5";
        QTest::newRow("rate beyond 16 bits 4,99999")
            << QByteArray("4,99999\r\n") << 1 << "the baud rate '99999' is not";
        QTest::newRow("rate not a number 4,abc")
            << QByteArray("4,abc\r\n") << 1 << "the baud rate 'abc' is not";
        QTest::newRow("port not a number x,9600")
            << QByteArray("x,9600\r\n") << 1 << "the port 'x' is not";
        QTest::newRow("empty file") << QByteArray() << 1 << "is empty";
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF"
                                                      "4,19200\r\n")
                                        << 1 << "byte order mark";
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE"
                                              "4\0,\0"
                                              "1\0"
                                              "9\0",
                                              10)
                                << 1 << "UTF-16";
        QTest::newRow("binary") << QByteArray("4,19200\x01\r\n") << 1 << "not plain text";
        QTest::newRow("directory") << QByteArray("<directory>") << 1 << "is a directory";
        QTest::newRow("FIFO: read as missing, COM4 opens")
            << QByteArray("<fifo>") << 0 << "is a FIFO, not a file";
        QTest::newRow("port 0") << QByteArray("0,9600\r\n") << 1 << "names port 0";
    }
    void checkPortReachesStartUpsVerdict() {
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QString, said);
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QTemporaryDir dir;
        const QString tool = dir.filePath("zr4620d");
        QVERIFY(QFile::copy(QStringLiteral(ZR_TOOL_PATH), tool));
        QVERIFY(peer.linkAs(dir.path(), QStringLiteral("COM4")));
        const QString file = dir.filePath("comm.set");
        if (content == "<fifo>") {
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (content == "<directory>") {
            QVERIFY(QDir(dir.path()).mkdir("comm.set"));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QProcess process;
        QProcessEnvironment env = m_env;
        env.insert("LC_ALL", "C");
        process.setProcessEnvironment(env);
        process.start(tool, {"--check-port"});
        const auto noLockLeft = qScopeGuard([&] { killLeavingNoLock(process); });
        QVERIFY2(process.waitForFinished(10000), "--check-port hangs");
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput() +
                                                   process.readAllStandardError());
        QCOMPARE(process.exitCode(), status);
        QVERIFY2(out.contains(said), qPrintable(out));
        if (status != 0)
            QVERIFY2(!out.contains("opens."), qPrintable(out));
    }

private:
    // A link's own text, as --map wrote it (Qt's symLinkTarget() would make it a path).
    static QString linkText(const QString& link) {
        std::error_code error;
        return QString::fromStdString(
            std::filesystem::read_symlink(QFile::encodeName(link).toStdString(), error).string());
    }

    // A program killed while it has a port open leaves its lock, which would refuse a later
    // run, perhaps another user's, the pty that gets that number.
    static void killLeavingNoLock(QProcess& process) {
        if (process.state() == QProcess::NotRunning)
            return;
        const qint64 pid = process.processId();
        process.kill();
        process.waitForFinished(5000);
        removeLocksLeftBy(pid);
    }

    int run(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(m_tool, arguments);
        if (!process.waitForFinished(10000)) {
            killLeavingNoLock(process);
            return -1;
        }
        m_out = QString::fromLocal8Bit(process.readAllStandardOutput());
        m_err = QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    QString m_tool;
    QProcessEnvironment m_env;
    QString m_out;
    QString m_err;
};

QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_command_line.moc"
