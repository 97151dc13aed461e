// The exchange log (--log FILE) with the real window over a pseudo-terminal: each frame
// and block gets its line with the right columns, a killed tool leaves a whole file,
// and a log that cannot be written is told once while the window works on.
#include "app/exchange_log.h"
#include "tests/e2e/linked_peer.h"
#include "tests/e2e/tool_rig.h"
#include "tests/support/csv_rows.h"
#include "tests/support/lock_files.h"
#include "tests/support/pty_available.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <QTemporaryFile>

#include <csignal>
#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Texts = QList<QPair<QString, QString>>;
using Rows = QList<QStringList>;

const QStringList kHeader{"time", "direction", "bytes",     "expected",
                          "crc",  "handled",   "registers", "rain_mm"};

QString sentHex(const QByteArray& frame) {
    return hexOf(frame) + ' ';
}
QString receivedHex(const QByteArray& block) {
    return ' ' + hexOf(block);
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Standard error as the operator sees it: descriptor 2 goes to a temporary file while
// this is alive, whichever way the tool writes to it. Only the tool's own lines count;
// Qt's warnings may come in between.
class CapturedErrors {
public:
    CapturedErrors() {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file.open())
            ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~CapturedErrors() {
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    QStringList lines() const {
        std::fflush(stderr);
        QStringList ours;
        for (const QString& line : QString::fromLocal8Bit(fileBytes(m_file.fileName())).split('\n'))
            if (line.startsWith(QStringLiteral("zr4620d: ")))
                ours << line;
        return ours;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};

// A row of the log's eight columns that says who wrote it.
std::string rowOf(int writer, int n) {
    return "2026-05-01T14:03:07.123+08:00,sent,\"" + std::to_string(writer) + " " +
           std::to_string(n) + " \",Data,,,,\n";
}

// One byte through a pipe: the other process may go on.
void signalOver(int fd) {
    const char c = 1;
    QCOMPARE(::write(fd, &c, 1), ssize_t(1));
}
bool awaitOver(int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1;
}

} // namespace

Q_DECLARE_METATYPE(Texts)

class TstExchangeLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZR_REQUIRE_PTYS(); }
    void exchangesGetTheirLines_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<Texts>("typed");
        QTest::addColumn<QByteArray>("reply");
        // The reply stays below the threshold, and the next "单次" drops it unread.
        QTest::addColumn<bool>("droppedByNextQuery");
        QTest::addColumn<Rows>("lines"); // without the time

        const QByteArray query = QByteArray::fromHex("010300000001840A");
        const QByteArray three = framedHex("010306000CFFFF0028");
        QTest::newRow("单次 010300000003, reply of three registers")
            << "comDoOnce" << Texts{{"txtDataLength", "3"}} << three << false
            << Rows{{"sent", sentHex(framedHex("010300000003")), "Data", "", "", "", ""},
                    {"received", receivedHex(three), "Data", "ok", "shown", "0=12 1=65535 2=40",
                     "2.4"}};
        const QByteArray fromTwo = framedHex("0103020007");
        QTest::newRow("单次 010300020001, numbered from register 2")
            << "comDoOnce" << Texts{{"txtStartID", "2"}} << fromTwo << false
            << Rows{{"sent", sentHex(framedHex("010300020001")), "Data", "", "", "", ""},
                    {"received", receivedHex(fromTwo), "Data", "ok", "shown", "2=7", ""}};
        // Six bytes reach the address read's threshold of 6: shown, but its CRC is broken.
        const QByteArray shortAddress = QByteArray::fromHex("FA25020500FF");
        QTest::newRow("读地址 FA250200000199FE, short broken block FA25020500FF")
            << "cmdReadAdd" << Texts{} << shortAddress << false
            << Rows{{"sent", "FA 25 02 00 00 01 99 FE ", "Address", "", "", "", ""},
                    {"received", receivedHex(shortAddress), "Address", "bad", "shown", "", ""}};
        const QByteArray cutShort = QByteArray::fromHex("01030200");
        QTest::newRow("单次, short block 01030200 dropped by the next query")
            << "comDoOnce" << Texts{} << cutShort << true
            << Rows{{"sent", sentHex(query), "Data", "", "", "", ""},
                    {"received", receivedHex(cutShort), "Data", "bad", "waiting", "", ""},
                    {"received", receivedHex(cutShort), "Data", "bad", "dropped", "", ""},
                    {"sent", sentHex(query), "Data", "", "", "", ""}};
        const QByteArray exception = framedHex("018302");
        QTest::newRow("单次, exception reply 018302 dropped by the next query")
            << "comDoOnce" << Texts{} << exception << true
            << Rows{{"sent", sentHex(query), "Data", "", "", "", ""},
                    {"received", receivedHex(exception), "Data", "ok", "waiting", "", ""},
                    {"received", receivedHex(exception), "Data", "ok", "dropped", "", ""},
                    {"sent", sentHex(query), "Data", "", "", "", ""}};
        // A write is recorded as one, not as the parameter read of the same row.
        const QByteArray echo = framedHex("01060A0503E8");
        QTest::newRow("写入(4) 01060A0503E8")
            << "cmdSet(4)" << Texts{{"txtsetValue(4)", "1000"}} << echo << false
            << Rows{{"sent", sentHex(echo), "ParamWrite", "", "", "", ""},
                    {"received", receivedHex(echo), "ParamWrite", "ok", "shown", "", ""}};
        const QByteArray param = framedHex("01030203E8");
        QTest::newRow("读出(4) 010300050001")
            << "cmdREAD(4)" << Texts{} << param << false
            << Rows{{"sent", sentHex(framedHex("010300050001")), "ParamRead", "", "", "", ""},
                    {"received", receivedHex(param), "ParamRead", "ok", "shown", "", ""}};
        // The upload mode sends nothing; the gauge's own frame is read from register 0.
        const QByteArray upload = framedHex("01030600FA000A0078");
        QTest::newRow("主动上传模式, upload frame 01030600FA000A0078")
            << "Command1" << Texts{} << upload << false
            << Rows{{"received", receivedHex(upload), "Data", "ok", "shown", "0=250 1=10 2=120",
                     "50.0"}};
    }
    void exchangesGetTheirLines() {
        QFETCH(QString, button);
        QFETCH(Texts, typed);
        QFETCH(QByteArray, reply);
        QFETCH(bool, droppedByNextQuery);
        QFETCH(Rows, lines);
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath("rain.csv");
        ToolRig tool("4,19200\r\n", true, logPath);
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        for (const auto& [name, text] : typed)
            tool.type(name, text);
        tool.click(button);
        const QString command = tool.text("txtCommand");
        if (lines.first().first() == "sent")
            QCOMPARE(tool.sent().size(), 8);
        tool.reply(reply);
        QString state;
        if (droppedByNextQuery) {
            QTRY_COMPARE(tool.port->inBufferCount(), int(reply.size()));
            QCOMPARE(tool.text("txtState"), QString());
            // Recorded on arrival, before anything else happens: a kill now keeps it.
            const CsvRows before = readCsv(fileBytes(logPath));
            QCOMPARE(before.rows.size(), 3);
            QCOMPARE(before.rows.last().value(5), QStringLiteral("waiting"));
            QCOMPARE(before.rows.last().value(2), receivedHex(reply));
            tool.click("comDoOnce");
            QCOMPARE(tool.sent().size(), 8);
        } else {
            QTRY_COMPARE(tool.text("txtState"), receivedHex(reply));
            state = tool.text("txtState");
        }

        const CsvRows csv = readCsv(fileBytes(logPath));
        QVERIFY(csv.wellFormed);
        QVERIFY(csv.endsWithLineBreak);
        QCOMPARE(csv.rows.value(0), kHeader);
        QCOMPARE(csv.rows.size(), lines.size() + 1);
        // Local time, milliseconds, offset: 2026-05-01T14:03:07.123+08:00.
        const QRegularExpression time(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QStringList row = csv.rows[i + 1];
            QVERIFY2(time.match(row.value(0)).hasMatch(), qPrintable(row.value(0)));
            QCOMPARE(row.mid(1), lines[i]);
        }
        // The bytes read as the window shows them.
        if (!command.isEmpty())
            QCOMPARE(csv.rows[1][2], command);
        if (!state.isEmpty())
            QCOMPARE(csv.rows.last()[2], state);
    }

    // The upload mode sends nothing: its frames are read under the length the last request
    // left, and numbered from the last data query's start, whatever came in between.
    void uploadsAreNumberedFromTheLastQuery_data() {
        QTest::addColumn<Texts>("typed");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("registers");
        QTest::addColumn<QString>("rain");
        QTest::newRow("单次 from 2, 读出(4)")
            << Texts{{"txtStartID", "2"}} << QStringList{"comDoOnce", "cmdREAD(4)"} << "2=250"
            << "";
        QTest::newRow("单次 from 2, 读地址")
            << Texts{{"txtStartID", "2"}} << QStringList{"comDoOnce", "cmdReadAdd"} << "2=250"
            << "";
        // A write leaves an even length, 6: one register still fits before the CRC.
        QTest::newRow("写入(4), replyLength 6") << Texts{} << QStringList{"cmdSet(4)"} << "0=250"
                                                << "50.0";
        QTest::newRow("单次 of 3 registers")
            << Texts{{"txtDataLength", "3"}} << QStringList{"comDoOnce"} << "0=250 1=10 2=120"
            << "50.0";
    }
    void uploadsAreNumberedFromTheLastQuery() {
        QFETCH(Texts, typed);
        QFETCH(QStringList, before);
        QFETCH(QString, registers);
        QFETCH(QString, rain);
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath("rain.csv");
        ToolRig tool("4,19200\r\n", true, logPath);
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        for (const auto& [name, text] : typed)
            tool.type(name, text);
        for (const QString& button : before) {
            tool.click(button);
            QCOMPARE(tool.sent().size(), 8); // no answer: the next step replaces it
        }
        tool.click("Command1");
        const QByteArray upload = framedHex("01030600FA000A0078");
        tool.reply(upload);
        QTRY_COMPARE(tool.text("txtState"), receivedHex(upload));
        const CsvRows csv = readCsv(fileBytes(logPath));
        QVERIFY(csv.wellFormed);
        const QStringList last = csv.rows.last();
        QCOMPARE(last.value(5), QStringLiteral("shown"));
        QCOMPARE(last.value(6), registers);
        QCOMPARE(last.value(7), rain);
    }

    // The time parses back as the moment it was written, whatever the zone: the offset's
    // sign and the order of day and month included.
    void timestampsParseBackInAnyZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("offset");
        QTest::newRow("CST-8 (China)") << QByteArray("CST-8") << "+08:00";
        QTest::newRow("EST5 (five hours behind)") << QByteArray("EST5") << "-05:00";
        QTest::newRow("NPT-5:45 (Nepal)") << QByteArray("NPT-5:45") << "+05:45";
        QTest::newRow("UTC0") << QByteArray("UTC0") << "+00:00";
        if (QFile::exists(QStringLiteral("/usr/share/zoneinfo/Asia/Shanghai")))
            QTest::newRow("Asia/Shanghai") << QByteArray("Asia/Shanghai") << "+08:00";
    }
    void timestampsParseBackInAnyZone() {
        QFETCH(QByteArray, zone);
        QFETCH(QString, offset);
        const QByteArray saved = qgetenv("TZ");
        const bool had = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", zone);
        tzset();
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QString text = exchangeLogTime();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        if (had)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
        QVERIFY2(text.endsWith(offset), qPrintable(text));
        const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        QVERIFY2(parsed.isValid(), qPrintable(text));
        QVERIFY2(parsed.toUTC() >= before.addMSecs(-1) && parsed.toUTC() <= after.addMSecs(1),
                 qPrintable(text + QStringLiteral(" vs ") + before.toString(Qt::ISODateWithMs)));
    }

    void anExistingLogIsAppendedTo() {
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath("rain.csv");
        for (int run = 0; run < 2; ++run) {
            ToolRig tool("4,19200\r\n", true, logPath);
            QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
            tool.click("comDoOnce");
            QCOMPARE(tool.sent().size(), 8);
        }
        const CsvRows csv = readCsv(fileBytes(logPath));
        QCOMPARE(csv.rows.size(), 3); // one header, one line from each run
        QCOMPARE(csv.rows[0], kHeader);
        QCOMPARE(csv.rows[1].value(1), QString("sent"));
        QCOMPARE(csv.rows[2].value(1), QString("sent"));
    }

    // Tools started at the same moment on a new file: one header, first, and every row of
    // every tool whole.
    void toolsStartingTogetherWriteOneHeader() {
        QTemporaryDir dir;
        const QString logPath = dir.filePath("rain.csv");
        constexpr int kTools = 8;
        constexpr int kRows = 40;
        int start[2];
        QCOMPARE(::pipe(start), 0);
        QList<pid_t> children;
        for (int t = 0; t < kTools; ++t) {
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(start[1]);
                awaitOver(start[0]); // all start together once the pipe closes
                ExchangeLogFile log(logPath);
                for (int n = 0; n < kRows; ++n)
                    log.write(rowOf(t, n));
                ::_exit(log.isOpen() ? 0 : 1);
            }
            children << child;
        }
        ::close(start[0]);
        ::close(start[1]);
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const CsvRows csv = readCsv(fileBytes(logPath));
        QVERIFY(csv.wellFormed && csv.endsWithLineBreak);
        QCOMPARE(csv.rows.value(0), kHeader);
        QCOMPARE(csv.rows.size(), 1 + kTools * kRows);
        for (qsizetype i = 1; i < csv.rows.size(); ++i) {
            QCOMPARE(csv.rows[i].size(), kHeader.size());
            QCOMPARE(csv.rows[i][1], QString("sent"));
        }
    }

    // Two tools on one file, the first of them under a file-size limit that its next line
    // overruns: that line alone is taken back, the other tool's rows written since stay,
    // and the file ends with a whole row.
    void fullDiskTakesBackOnlyTheFailingLine() {
        QTemporaryDir dir;
        const QString logPath = dir.filePath("rain.csv");
        int toParent[2];
        int toChild[2];
        QCOMPARE(::pipe(toParent), 0);
        QCOMPARE(::pipe(toChild), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ExchangeLogFile log(logPath);
            log.write(rowOf(1, 0));
            signalOver(toParent[1]);
            if (!awaitOver(toChild[0]))
                ::_exit(3);
            struct stat st {};
            ::stat(QFile::encodeName(logPath).constData(), &st);
            // Room for a part of the next line only.
            const rlimit limit{rlim_t(st.st_size + 20), RLIM_INFINITY};
            std::signal(SIGXFSZ, SIG_IGN);
            ::setrlimit(RLIMIT_FSIZE, &limit);
            log.write(rowOf(1, 1));
            ::_exit(log.isOpen() ? 1 : 0);
        }
        QVERIFY(awaitOver(toParent[0]));
        {
            ExchangeLogFile other(logPath);
            for (int n = 0; n < 10; ++n)
                other.write(rowOf(2, n));
        }
        signalOver(toChild[1]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the limited tool went on logging");
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            ::close(fd);

        const QByteArray bytes = fileBytes(logPath);
        const CsvRows csv = readCsv(bytes);
        QVERIFY(csv.wellFormed);
        QVERIFY(bytes.endsWith('\n'));
        QCOMPARE(csv.rows.value(0), kHeader);
        QCOMPARE(csv.rows.size(), 1 + 1 + 10);
        for (const QStringList& row : csv.rows)
            QCOMPARE(row.size(), kHeader.size());
        QCOMPARE(csv.rows[1][2], QString("1 0 "));
        QCOMPARE(csv.rows.last()[2], QString("2 9 "));
    }

    void unwritableLogIsToldOnceAndTheWindowWorksOn_data() {
        QTest::addColumn<QString>("path"); // in a temporary directory when relative
        QTest::addColumn<QString>("kind"); // what is made there first
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing directory") << "/nonexistent-zr4620d/rain.csv"
                                           << ""
                                           << "No such file or directory";
#ifdef Q_OS_LINUX
        // A device takes no records: refused before the header meets its full disk.
        if (QFile::exists("/dev/full"))
            QTest::newRow("full disk, /dev/full") << "/dev/full"
                                                  << ""
                                                  << "not a regular file; refused";
#endif
        // Would hold start-up for ever if opened to wait for a reader.
        QTest::newRow("FIFO without a reader") << "rain.fifo"
                                               << "fifo"
                                               << "a FIFO; refused";
        // Planted in a folder others write to, it may name anybody's file.
        QTest::newRow("symbolic link") << "rain.csv"
                                       << "link"
                                       << "a symbolic link; refused";
        // ulimit -f: the line that overruns it is taken back, and the file ends whole.
        QTest::newRow("file-size limit") << "rain.csv"
                                         << "limit"
                                         << "File too large";
    }
    void unwritableLogIsToldOnceAndTheWindowWorksOn() {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        if (QDir::isRelativePath(path))
            path = dir.filePath(path);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "link")
            QVERIFY(QFile::link(dir.filePath("someone-elses.txt"), path));
        rlimit saved{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        if (kind == "limit") {
            const rlimit small{250, saved.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        CapturedErrors errors;
        ToolRig tool("4,19200\r\n", true, path);
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        for (int value : {300, 301, 302}) {
            tool.click("comDoOnce");
            QCOMPARE(tool.sent().size(), 8);
            tool.reply(framed(QByteArray::fromHex("010302") + char(value >> 8) + char(value)));
            QTRY_COMPARE(tool.text("txtValue(0)"), QString::number(value));
        }
        QVERIFY(tool.answerer.messages().isEmpty());
        const QStringList lines = errors.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(path), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(reason), qPrintable(lines[0]));
        if (kind == "link")
            QVERIFY(!QFile::exists(dir.filePath("someone-elses.txt")));
        if (kind == "limit") {
            const QByteArray bytes = fileBytes(path);
            QVERIFY(bytes.size() > 0 && bytes.size() <= 250);
            QVERIFY(bytes.endsWith('\n'));
            const CsvRows csv = readCsv(bytes);
            QVERIFY(csv.rows.size() >= 2);
            for (const QStringList& row : csv.rows)
                QCOMPARE(row.size(), kHeader.size());
        }
    }

    // The real program asked to stop as a session ends it: it closes the port, whose lock
    // file goes, and exits by itself.
    void stopSignalClosesThePort_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopSignalClosesThePort() {
#if !defined(ZR_TOOL_PATH) || !defined(ZR_SIM_PATH)
        QSKIP("needs the tool and the simulated gauge as programs");
#else
        QFETCH(int, sig);
        QTemporaryDir dir;
        QVERIFY(QFile::copy(ZR_TOOL_PATH, dir.filePath("zr4620d")));
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(), {"--quiet", "--upload", "5"}));
        const QString device = QFileInfo(dir.filePath("COM4")).canonicalFilePath();
        const QString logPath = dir.filePath("rain.csv");
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        tool.setProcessEnvironment(env);
        tool.start(dir.filePath("zr4620d"), {"--log", logPath});
        QVERIFY(tool.waitForStarted());
        const qint64 pid = tool.processId();
        const auto cleanUp = qScopeGuard([&] {
            if (tool.state() != QProcess::NotRunning) {
                tool.kill();
                tool.waitForFinished();
            }
            removeLockLeftBy(device, pid);
        });
        // The port is open once the gauge's upload frames reach the log.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(logPath).size() > 1000, 20000);
        const QString lock = lockFileOf(device);
        ::kill(pid_t(pid), sig);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        if (!lock.isEmpty())
            QVERIFY2(!QFileInfo::exists(lock), qPrintable(lock));
        QVERIFY(readCsv(fileBytes(logPath)).endsWithLineBreak);
#endif
    }

    // --log /dev/stdout into a pipe whose reader leaves (| head -2): the write fails with
    // EPIPE, which is told once, logging stops and the tool goes on.
    void readerOfThePipeLeaves() {
#if !defined(ZR_TOOL_PATH) || !defined(ZR_SIM_PATH)
        QSKIP("needs the tool and the simulated gauge as programs");
#else
        QTemporaryDir dir;
        QVERIFY(QFile::copy(ZR_TOOL_PATH, dir.filePath("zr4620d")));
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(), {"--quiet", "--upload", "5"}));
        const QString device = QFileInfo(dir.filePath("COM4")).canonicalFilePath();
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C");
        tool.setProcessEnvironment(env);
        // A pipe of its own on standard output, whose reading end this test closes.
        int out[2];
        QCOMPARE(::pipe(out), 0);
        tool.setChildProcessModifier([&out] {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
        });
        tool.start(dir.filePath("zr4620d"), {"--log", "/dev/stdout"});
        ::close(out[1]);
        QVERIFY(tool.waitForStarted());
        const qint64 pid = tool.processId();
        const auto cleanUp = qScopeGuard([&] {
            if (tool.state() != QProcess::NotRunning) {
                tool.kill();
                tool.waitForFinished();
            }
            removeLockLeftBy(device, pid);
        });
        // head -2: two lines, then the reader leaves.
        QFile reader;
        QVERIFY(reader.open(out[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        QCOMPARE(reader.readLine(), QByteArray(exchangeLogHeader().c_str()));
        QVERIFY(reader.readLine().contains(",received,"));
        reader.close();
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += tool.readAllStandardError()).contains("Broken pipe") ||
                                     tool.state() != QProcess::Running,
                                 20000);
        QCOMPARE(tool.state(), QProcess::Running);
        QCOMPARE(errors.count("zr4620d: "), 1);
        QVERIFY2(errors.contains("zr4620d: cannot write to the log /dev/stdout: Broken pipe"),
                 errors.constData());
        ::kill(pid_t(pid), SIGTERM);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
#endif
    }

    // The real program, killed while it writes a line every few milliseconds.
    void hardKillLeavesOnlyWholeLines() {
#if !defined(ZR_TOOL_PATH) || !defined(ZR_SIM_PATH)
        QSKIP("needs the tool and the simulated gauge as programs");
#else
        QTemporaryDir dir;
        QVERIFY(QFile::copy(ZR_TOOL_PATH, dir.filePath("zr4620d")));
        QVERIFY(writeCommSet(dir.path()));
        LinkedPeer gauge;
        QVERIFY(gauge.start(ZR_SIM_PATH, dir.path(), {"--quiet", "--upload", "1"}));
        const QString logPath = dir.filePath("rain.csv");
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        tool.setProcessEnvironment(env);
        tool.start(dir.filePath("zr4620d"), {"--log", logPath});
        QVERIFY(tool.waitForStarted());
        // Far beyond a write buffer's size, so that buffered lines would be cut.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(logPath).size() > 100000, 20000);
        const QString device = QFileInfo(dir.filePath("COM4")).canonicalFilePath();
        const qint64 pid = tool.processId();
        tool.kill(); // SIGKILL
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
        removeLockLeftBy(device, pid);

        const QByteArray bytes = fileBytes(logPath);
        const CsvRows csv = readCsv(bytes);
        QVERIFY(csv.wellFormed);
        QVERIFY(csv.endsWithLineBreak);
        QCOMPARE(csv.rows.value(0), kHeader);
        QVERIFY(csv.rows.size() > 100);
        for (const QStringList& row : csv.rows) {
            QCOMPARE(row.size(), kHeader.size());
            QVERIFY2(row[0] == "time" || row[1] == "received", qPrintable(row.join(',')));
        }

        // Python's csv module reads the same rows.
        const QString python = QStandardPaths::findExecutable("python3");
        if (python.isEmpty())
            QSKIP("no python3 to read the file back");
        QProcess reader;
        reader.start(python,
                     {"-c",
                      "import csv,sys\n"
                      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
                      "assert all(len(r)==8 for r in rows), 'ragged'\n"
                      "print(len(rows))",
                      logPath});
        QVERIFY(reader.waitForFinished());
        QCOMPARE(reader.exitCode(), 0);
        QCOMPARE(reader.readAllStandardOutput().trimmed().toInt(), int(csv.rows.size()));
#endif
    }
};

QTEST_MAIN(TstExchangeLog)
#include "tst_exchange_log.moc"
