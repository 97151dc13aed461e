// The exchange log (--log FILE) with the real window over a pseudo-terminal: each frame
// and block gets its line with the right columns, a killed tool leaves a whole file,
// and a log that cannot be written is told once while the window works on.
#include "tests/e2e/linked_peer.h"
#include "tests/e2e/tool_rig.h"
#include "tests/support/csv_rows.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <QTemporaryFile>

#include <cstdio>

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

} // namespace

Q_DECLARE_METATYPE(Texts)

class TstExchangeLog : public QObject {
    Q_OBJECT
private slots:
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
        if (!tool.valid())
            QSKIP("no pseudo-terminals here");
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

    void anExistingLogIsAppendedTo() {
        QTemporaryDir logDir;
        const QString logPath = logDir.filePath("rain.csv");
        for (int run = 0; run < 2; ++run) {
            ToolRig tool("4,19200\r\n", true, logPath);
            if (!tool.valid())
                QSKIP("no pseudo-terminals here");
            tool.click("comDoOnce");
            QCOMPARE(tool.sent().size(), 8);
        }
        const CsvRows csv = readCsv(fileBytes(logPath));
        QCOMPARE(csv.rows.size(), 3); // one header, one line from each run
        QCOMPARE(csv.rows[0], kHeader);
        QCOMPARE(csv.rows[1].value(1), QString("sent"));
        QCOMPARE(csv.rows[2].value(1), QString("sent"));
    }

    void unwritableLogIsToldOnceAndTheWindowWorksOn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing directory") << "/nonexistent-zr4620d/rain.csv"
                                           << "No such file or directory";
#ifdef Q_OS_LINUX
        // Opens, but every write fails: the header already meets a full disk.
        if (QFile::exists("/dev/full"))
            QTest::newRow("full disk, /dev/full") << "/dev/full"
                                                  << "No space left on device";
#endif
    }
    void unwritableLogIsToldOnceAndTheWindowWorksOn() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        CapturedErrors errors;
        ToolRig tool("4,19200\r\n", true, path);
        if (!tool.valid())
            QSKIP("no pseudo-terminals here");
        for (int value : {300, 301}) {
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
        tool.kill(); // SIGKILL
        QVERIFY(tool.waitForFinished());
        QCOMPARE(tool.exitStatus(), QProcess::CrashExit);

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
