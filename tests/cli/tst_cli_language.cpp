// zr4620d-cli in the user's language: its messages in Chinese under zh_CN (the C library's
// reasons too), in English under C and en_US; its results in English whatever the language.
// The Linux program and, under Wine, the Windows one.
#include "tests/cli/cli_run.h"
#include "tests/support/peer_process.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <clocale>
#include <string>

namespace {

enum class Program { Linux, Wine };

bool localeExists(const char* name) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    const bool exists = std::setlocale(LC_CTYPE, name) != nullptr;
    std::setlocale(LC_CTYPE, saved.c_str());
    return exists;
}

// The language as the user's shell sets it: LANG alone, nothing that would outweigh it.
QProcessEnvironment languageEnvironment(const QString& lang) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"})
        env.remove(name);
    env.insert("LANG", lang);
    return env;
}

} // namespace

class TstCliLanguage : public QObject {
    Q_OBJECT

    QString m_wine;
    QTemporaryDir m_prefix;
    QString m_window; // the window program as the port advice names it

    CliRun run(Program program, const QString& lang, const QStringList& args) {
        QProcess process;
        QProcessEnvironment env = languageEnvironment(lang);
        if (program == Program::Wine) {
            env.insert("WINEPREFIX", m_prefix.path());
            env.insert("WINEDEBUG", "-all");
            env.insert("WINEDLLOVERRIDES", "mscoree,mshtml=");
            env.remove("DISPLAY");
        }
        process.setProcessEnvironment(env);
        if (program == Program::Wine)
            process.start(m_wine, QStringList{ZR_CLI_EXE} + args);
        else
            process.start(ZR_CLI_PATH, args);
        if (!process.waitForStarted(10000))
            return {};
        CliRun result = finishCli(process, 90000);
        result.out.remove(u'\r');
        result.err.remove(u'\r');
        return result;
    }

    void skipUnlessRunnable(Program program, const QString& lang) {
        if (lang.startsWith("zh_CN")) {
            if (!localeExists("zh_CN.UTF-8"))
                QSKIP("the zh_CN.UTF-8 locale is missing (scripts/setup.sh makes it)");
            if (program == Program::Linux &&
                !QFileInfo::exists("/usr/share/locale/zh_CN/LC_MESSAGES/libc.mo"))
                QSKIP("the C library's Chinese is missing (libc-l10n)");
        }
        if (program == Program::Wine) {
            if (m_wine.isEmpty())
                QSKIP("wine is not installed (scripts/setup.sh installs it)");
            if (!QFileInfo::exists(ZR_CLI_EXE))
                QSKIP("the Windows build " ZR_CLI_EXE " is missing (mingw-w64 not installed?)");
        }
    }

private slots:
    void initTestCase() {
        m_window = QFileInfo(ZR_CLI_PATH).absolutePath() + "/zr4620d";
        m_wine = QStandardPaths::findExecutable("wine");
        if (m_wine.isEmpty())
            m_wine = QStandardPaths::findExecutable("wine64");
        if (!m_wine.isEmpty() && QFileInfo::exists(ZR_CLI_EXE)) {
            QVERIFY(m_prefix.isValid());
            // The first run makes the prefix; the language is Wine's at every start.
            const CliRun first = run(Program::Wine, "C.UTF-8", {"--version"});
            QVERIFY2(first.status == 0, qPrintable(first.err));
        }
    }

    void messages_data() {
        QTest::addColumn<Program>("program");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expected"); // stderr; @ is the window program's path
        const QString zh = "zh_CN.UTF-8";
        const QStringList absent{"--port", "/dev/zr4620d-absent", "read"};
        const QStringList missingCom{"--port", "COM200", "read"};
        const QStringList badAddress{"--address", "300", "read"};
        const QStringList absentWindows{"--port", "C:\\zr4620d-absent", "read"};

        const QString absentZh =
            "zr4620d-cli：/dev/zr4620d-absent 没有打开：没有那个文件或目录。 "
            "没有这个设备：请插上适配器，或检查设备名称（@ --ports 列出各串口）。\n";
        const QString absentEn = "zr4620d-cli: /dev/zr4620d-absent did not open: No such file or "
                                 "directory. No such device: plug the adapter in, or check the "
                                 "device's name (@ --ports lists the ports).\n";
        const QString comZh =
            "zr4620d-cli：COM200（/dev/ttyS199）没有打开：没有那个文件或目录。 "
            "没有这个设备：请插上适配器，或用  @ --map COM200=/dev/serial/by-id/...  "
            "让 COM200 指向它（@ --ports 列出各串口）。\n";
        const QString comEn = "zr4620d-cli: COM200 (/dev/ttyS199) did not open: No such file or "
                              "directory. No such device: plug the adapter in, or point COM200 at "
                              "it with  @ --map COM200=/dev/serial/by-id/...  (@ --ports lists "
                              "the ports).\n";
        const QString usageZh = "zr4620d-cli：--address 300: 地址为 1 到 247（见 --help）\n";
        const QString usageEn = "zr4620d-cli: --address 300: an address is 1 to 247 (see --help)\n";
        // Nothing listens on port 1 of the loopback: the connection is refused at once.
        const QStringList refused{"--port", "tcp://127.0.0.1:1", "read"};
        const QStringList malformed{"--port", "tcp://gauge", "read"};
        const QStringList rawBauds{"--port", "tcp://127.0.0.1:1", "find", "--bauds", "9600,19200"};
        const QString refusedZh =
            "zr4620d-cli：tcp://127.0.0.1:1 使用服务器的波特率；等待时间按波特率 19200 计算：请用 "
            "--baud 给出服务器的波特率\n"
            "zr4620d-cli：tcp://127.0.0.1:1 没有打开：连接被拒绝：127.0.0.1 的端口 1 "
            "上没有程序在监听。\n";
        const QString refusedEn =
            "zr4620d-cli: tcp://127.0.0.1:1 runs at the server's rate; the waits are timed for "
            "19200 baud: give the server's rate with --baud\n"
            "zr4620d-cli: tcp://127.0.0.1:1 did not open: the connection was refused: nothing "
            "listens on port 1 at 127.0.0.1.\n";
        const QString malformedZh =
            "zr4620d-cli：--port tcp://gauge：没有端口；应为 tcp://主机:端口（见 --help）\n";
        const QString malformedEn =
            "zr4620d-cli: --port tcp://gauge: no port; expected tcp://HOST:PORT (see --help)\n";
        const QString rawBaudsZh =
            "zr4620d-cli：--bauds：tcp://127.0.0.1:1 使用服务器的波特率，本程序无法设置：请用 "
            "--baud 给出该波特率，或改用 rfc2217://127.0.0.1:1 通过网络设置波特率（见 --help）\n";
        const QString rawBaudsEn =
            "zr4620d-cli: --bauds: tcp://127.0.0.1:1 runs at the server's rate, which this program "
            "cannot set: give that rate with --baud, or use rfc2217://127.0.0.1:1 to set the rate "
            "over the network (see --help)\n";

        QTest::newRow("linux zh_CN, a device path that is absent")
            << Program::Linux << zh << absent << 3 << absentZh;
        QTest::newRow("linux zh_CN, a COMn that is absent")
            << Program::Linux << zh << missingCom << 3 << comZh;
        QTest::newRow("linux zh_CN, a usage message")
            << Program::Linux << zh << badAddress << 2 << usageZh;
        QTest::newRow("linux zh_CN, a device server that refuses the connection")
            << Program::Linux << zh << refused << 3 << refusedZh;
        QTest::newRow("linux zh_CN, a malformed network address")
            << Program::Linux << zh << malformed << 2 << malformedZh;
        QTest::newRow("linux zh_CN, --bauds on a raw network line")
            << Program::Linux << zh << rawBauds << 2 << rawBaudsZh;
        for (const QString& english : {QStringLiteral("C"), QStringLiteral("en_US.UTF-8")}) {
            const QByteArray at = ("linux " + english + ", ").toUtf8();
            QTest::newRow(at + "a device path that is absent")
                << Program::Linux << english << absent << 3 << absentEn;
            QTest::newRow(at + "a COMn that is absent")
                << Program::Linux << english << missingCom << 3 << comEn;
            QTest::newRow(at + "a usage message")
                << Program::Linux << english << badAddress << 2 << usageEn;
            QTest::newRow(at + "a device server that refuses the connection")
                << Program::Linux << english << refused << 3 << refusedEn;
            QTest::newRow(at + "a malformed network address")
                << Program::Linux << english << malformed << 2 << malformedEn;
            QTest::newRow(at + "--bauds on a raw network line")
                << Program::Linux << english << rawBauds << 2 << rawBaudsEn;
        }

        const QString adviceZh = " 没有这个设备：请插上适配器，或在设备管理器中查看它的 COM "
                                 "编号（端口 (COM 和 LPT)）。\n";
        const QString adviceEn = " No such device: plug the adapter in, or look up its COM number "
                                 "in the Device Manager (Ports (COM & LPT)).\n";
        // Wine's own words for ERROR_FILE_NOT_FOUND, in its Chinese and its English.
        QTest::newRow("wine zh_CN, a COMn that is absent")
            << Program::Wine << zh << missingCom << 3
            << "zr4620d-cli：COM200（\\\\.\\COM200）没有打开：找不到文件。" + adviceZh;
        QTest::newRow("wine zh_CN, a path that is absent")
            << Program::Wine << zh << absentWindows << 3
            << "zr4620d-cli：C:\\zr4620d-absent 没有打开：找不到文件。" + adviceZh;
        QTest::newRow("wine zh_CN, a usage message")
            << Program::Wine << zh << badAddress << 2 << usageZh;
        QTest::newRow("wine zh_CN, a device server that refuses the connection")
            << Program::Wine << zh << refused << 3 << refusedZh;
        QTest::newRow("wine zh_CN, a malformed network address")
            << Program::Wine << zh << malformed << 2 << malformedZh;
        for (const QString& english : {QStringLiteral("C.UTF-8"), QStringLiteral("en_US.UTF-8")}) {
            const QByteArray at = ("wine " + english + ", ").toUtf8();
            QTest::newRow(at + "a COMn that is absent")
                << Program::Wine << english << missingCom << 3
                << "zr4620d-cli: COM200 (\\\\.\\COM200) did not open: File not found." + adviceEn;
            QTest::newRow(at + "a usage message")
                << Program::Wine << english << badAddress << 2 << usageEn;
            QTest::newRow(at + "a device server that refuses the connection")
                << Program::Wine << english << refused << 3 << refusedEn;
        }
    }
    void messages() {
        QFETCH(Program, program);
        QFETCH(QString, lang);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, expected);
        skipUnlessRunnable(program, lang);
        const CliRun result = run(program, lang, args);
        QCOMPARE(result.err, QString(expected).replace("@", m_window));
        QCOMPARE(result.out, QString());
        QCOMPARE(result.status, status);
    }

    // --help in Chinese keeps to 80 terminal columns (a Chinese character takes two), broken
    // between characters where a line has no spaces to break at.
    void helpWithinEightyColumns() {
        skipUnlessRunnable(Program::Linux, "zh_CN.UTF-8");
        const CliRun help = run(Program::Linux, "zh_CN.UTF-8", {"--help"});
        QCOMPARE(help.status, 0);
        QVERIFY2(help.out.contains("从站地址，1 到 247（默认 1）"), qPrintable(help.out));
        for (const QString& line : help.out.split('\n')) {
            int columns = 0;
            for (const QChar c : line)
                columns += c.unicode() >= 0x2e80 ? 2 : 1;
            QVERIFY2(columns <= 80, qPrintable(line));
        }
    }

    // The results that scripts read are the same in every language: English words, and the
    // decimal point whatever LC_NUMERIC would say.
    void resultsStayEnglish_data() {
        QTest::addColumn<QStringList>("format");
        QTest::addColumn<QString>("expected");
        QTest::newRow("json")
            << QStringList{"--json"}
            << R"({"address":5,"rain_count":9,"rain_mm":1.8,"registers":[9,0,120]})"
               "\n";
        QTest::newRow("csv") << QStringList{"--csv"} << QString();
        QTest::newRow("text") << QStringList{} << QString();
    }
    void resultsStayEnglish() {
        QFETCH(QStringList, format);
        QFETCH(QString, expected);
        skipUnlessRunnable(Program::Linux, "zh_CN.UTF-8");
        QProcess sim;
        const QString pty = startPtyPeer(
            sim, ZR_SIM_PATH, {"--quiet", "--baud", "9600", "--address", "5", "--count", "9"});
        QVERIFY(!pty.isEmpty());
        const QStringList args =
            QStringList{"--port", pty, "--baud", "9600", "--address", "5", "-v", "read"} + format;
        const CliRun english = run(Program::Linux, "C", args);
        const CliRun chinese = run(Program::Linux, "zh_CN.UTF-8", args);
        stopWithSignal(sim, SIGTERM);
        QCOMPARE(english.status, 0);
        QCOMPARE(chinese.status, 0);
        if (!expected.isEmpty())
            QCOMPARE(english.out, expected);
        QVERIFY(!english.out.isEmpty());
        QCOMPARE(chinese.out, english.out);
        // ...while the note -v adds is the user's.
        QVERIFY2(chinese.err.contains("zr4620d-cli：" + pty + "，波特率 9600\n"),
                 qPrintable(chinese.err));
        QVERIFY2(english.err.contains("zr4620d-cli: " + pty + " at 9600 baud\n"),
                 qPrintable(english.err));
    }
};

QTEST_GUILESS_MAIN(TstCliLanguage)
#include "tst_cli_language.moc"
