// The real program as `zr4620d --chart FILE` runs it: a chart of an exchange log, and of a
// file that is none, each in a process of its own that reads the file, stays up and ends
// cleanly when a session stops it. The window's own words about a refused file are tested
// in-process (tests/ui/tst_rain_chart_window.cpp): offscreen, nothing outside sees them.
#include "core/protocol/crc16.h"
#include "core/rain/iso_time.h"
#include "core/session/exchange_record.h"
#include "tests/support/rain_log.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kStart = 1'777'600'000'000;

// A log as --log writes it: a data query and its reply each second, the count rising.
QByteArray logOf(int readings) {
    QList<int> counts;
    for (int i = 0; i < readings; ++i)
        counts << 300 + i / 4;
    return rainLogOf(counts, kStart);
}

#if defined(Q_OS_LINUX)
// Tells when a process that only reads the file has closed it again: the chart's reader
// closes the file once it has read it, from the event loop of the shown window.
class ReadWatch {
public:
    explicit ReadWatch(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_notifier(m_fd, QSocketNotifier::Read) {
        if (m_fd >= 0)
            m_ok = inotify_add_watch(m_fd, QFile::encodeName(path).constData(),
                                     IN_OPEN | IN_CLOSE_NOWRITE) >= 0;
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            alignas(inotify_event) char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
                    m_opened = m_opened || (e->mask & IN_OPEN);
                    m_closed = m_closed || (e->mask & IN_CLOSE_NOWRITE);
                    at += ssize_t(sizeof(inotify_event) + e->len);
                }
            }
        });
    }
    ~ReadWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;
    bool ok() const { return m_ok; }
    bool opened() const { return m_opened; }
    bool closed() const { return m_closed; }

private:
    int m_fd;
    QSocketNotifier m_notifier;
    bool m_ok = false;
    bool m_opened = false;
    bool m_closed = false;
};

// A field of /proc/PID/status in KiB (VmRSS, VmHWM); -1 when it cannot be read.
long statusKb(qint64 pid, const char* field) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// A file of size bytes that holds text and then nothing but holes (NULs as read), made
// without writing them: sparse.
bool writeSparse(const QString& path, const QByteArray& text, qint64 size) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.resize(size);
}

// The real program charting path, in an offscreen session of its own.
class ChartProgram {
public:
    explicit ChartProgram(const QString& dir) : m_program(QDir(dir).filePath("zr4620d")) {
        QFile::copy(ZR_TOOL_PATH, m_program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        // Without one Qt says so on stderr, which would hide what the tests look for there.
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        process.setProcessEnvironment(env);
        // A reader that holds what it reads would take the machine's memory: it is ended
        // before, and the test fails on what it had reached.
        m_memoryGuard.setInterval(20);
        QObject::connect(&m_memoryGuard, &QTimer::timeout, [this] {
            const long kb = statusKb(process.processId(), "VmRSS:");
            peakKb = std::max(peakKb, kb);
            if (kb > kMemoryLimitKb)
                process.kill();
        });
    }
    ~ChartProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool start(const QString& path) {
        process.start(m_program, {"--chart", path});
        m_memoryGuard.start();
        return process.waitForStarted();
    }
    // What it has held at most, in KiB, as the kernel counted it.
    long highWaterKb() { return std::max(peakKb, statusKb(process.processId(), "VmHWM:")); }

    // 1 GiB: the window offscreen, under a sanitizer too, takes a fraction of it.
    static constexpr long kMemoryLimitKb = 1 << 20;
    QProcess process;
    long peakKb = 0;

private:
    QString m_program;
    QTemporaryDir m_runtime;
    QTimer m_memoryGuard;
};
#endif

} // namespace

class TstChartRecord : public QObject {
    Q_OBJECT
private slots:
    void readsTheFileStaysUpAndStopsCleanly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("an exchange log") << logOf(600);
        QTest::newRow("a file that is no log")
            << QByteArray("time,count,mm,mm_per_min\n2026-07-14T13:00:01.000+08:00,1,0.2,0\n");
        QTest::newRow("an empty file") << QByteArray();
    }
    void readsTheFileStaysUpAndStopsCleanly() {
#if !defined(Q_OS_LINUX) || !defined(ZR_TOOL_PATH)
        QSKIP("needs the tool as a program and inotify to see it read the file");
#else
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY(QFile::copy(ZR_TOOL_PATH, dir.filePath("zr4620d")));
        const QString path = dir.filePath("rain.csv");
        QVERIFY(writeFile(path, content));
        ReadWatch watch(path);
        QVERIFY(watch.ok());

        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LC_ALL", "C.UTF-8");
        // Without one Qt says so on stderr, which would hide what this test looks for there.
        QTemporaryDir runtime;
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        tool.setProcessEnvironment(env);
        tool.start(dir.filePath("zr4620d"), {"--chart", path});
        QVERIFY(tool.waitForStarted());
        const auto cleanUp = qScopeGuard([&] {
            if (tool.state() != QProcess::NotRunning) {
                tool.kill();
                tool.waitForFinished();
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(watch.closed() || tool.state() != QProcess::Running, 20000);
        QVERIFY(watch.closed());
        QCOMPARE(tool.state(), QProcess::Running);
        // Nothing makes a chart of a record end by itself; a session's stop does.
        ::kill(pid_t(tool.processId()), SIGTERM);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        QCOMPARE(tool.exitCode(), 0);
        // The offscreen platform's notices of what it cannot do are all that may be there:
        // a refused file is told in the window, not as an error of the program.
        const QList<QByteArray> lines = tool.readAllStandardError().split('\n');
        for (const QByteArray& line : lines)
            QVERIFY2(line.isEmpty() || line.startsWith("This plugin does not support"),
                     line.constData());
        QVERIFY(tool.readAllStandardOutput().isEmpty());
#endif
    }

    // Files that would hold a reader that takes a whole line at once, or wait in open():
    // each is opened without waiting, read (if at all) with a bounded memory, and the
    // program still ends on a session's stop.
    void oddFilesNeverHoldTheProgram_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a FIFO nobody writes to") << "fifo";
        QTest::newRow("1 MiB of NULs") << "nuls";
        QTest::newRow("a header and 2 GiB without a line break (sparse)") << "sparse";
    }
    void oddFilesNeverHoldTheProgram() {
#if !defined(Q_OS_LINUX) || !defined(ZR_TOOL_PATH)
        QSKIP("needs the tool as a program, FIFOs, /proc and inotify");
#else
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("rain.csv");
        if (kind == "fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (kind == "nuls")
            QVERIFY(writeFile(path, QByteArray(1 << 20, '\0')));
        else
            QVERIFY(writeSparse(path, QByteArray::fromStdString(exchangeLogHeader()), 2LL << 30));
        ReadWatch watch(path);
        QVERIFY(watch.ok());
        ChartProgram chart(dir.path());
        QVERIFY(chart.start(path));
        // Opened and closed again: refused, or read to its end.
        QTRY_VERIFY_WITH_TIMEOUT(watch.closed() || chart.process.state() != QProcess::Running,
                                 60000);
        QCOMPARE(chart.process.state(), QProcess::Running);
        QVERIFY(watch.closed());
        QVERIFY2(chart.highWaterKb() < ChartProgram::kMemoryLimitKb,
                 qPrintable(QString::number(chart.highWaterKb())));
        ::kill(pid_t(chart.process.processId()), SIGTERM);
        QVERIFY(chart.process.waitForFinished(10000));
        QCOMPARE(chart.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(chart.process.exitCode(), 0);
#endif
    }

    // A terminal is refused like any device, and opening it to find that out does not
    // make it the program's controlling terminal: a program started without one (by a
    // service, in a new session) would otherwise take SIGHUP when that terminal hangs up.
    void aTerminalNeverBecomesTheProgramsOwn() {
#if !defined(Q_OS_LINUX) || !defined(ZR_TOOL_PATH)
        QSKIP("needs the tool as a program, pseudo-terminals, /proc and inotify");
#else
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        const auto closeMaster = qScopeGuard([&] { ::close(master); });
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString slave = QString::fromLocal8Bit(::ptsname(master));
        ReadWatch watch(slave);
        QVERIFY(watch.ok());
        QTemporaryDir dir;
        ChartProgram chart(dir.path());
        // A session of its own, without a controlling terminal.
        chart.process.setChildProcessModifier([] { ::setsid(); });
        QVERIFY(chart.start(slave));
        QTRY_VERIFY_WITH_TIMEOUT(watch.closed() || chart.process.state() != QProcess::Running,
                                 30000);
        QCOMPARE(chart.process.state(), QProcess::Running);
        // Field 7 of /proc/PID/stat: the controlling terminal's device number, 0 for none.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(chart.process.processId()));
        QVERIFY(stat.open(QIODevice::ReadOnly));
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        QCOMPARE(fields.value(4), QByteArray("0"));
        ::kill(pid_t(chart.process.processId()), SIGTERM);
        QVERIFY(chart.process.waitForFinished(10000));
        QCOMPARE(chart.process.exitCode(), 0);
#endif
    }

    // A session's stop ends the program while it reads a file that would take it minutes
    // (1 TiB of holes after a header): the reading goes in slices on the event loop.
    void stopWhileReadingAHugeFile() {
#if !defined(Q_OS_LINUX) || !defined(ZR_TOOL_PATH)
        QSKIP("needs the tool as a program, sparse files and inotify");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath("rain.csv");
        if (!writeSparse(path, QByteArray::fromStdString(exchangeLogHeader()), 1LL << 40))
            QSKIP("the file system here has no room for a sparse file of 1 TiB");
        ReadWatch watch(path);
        QVERIFY(watch.ok());
        ChartProgram chart(dir.path());
        QVERIFY(chart.start(path));
        // Opened: the stop signals are taken by then, and the reading is under way.
        QTRY_VERIFY_WITH_TIMEOUT(watch.opened() || chart.process.state() != QProcess::Running,
                                 30000);
        QCOMPARE(chart.process.state(), QProcess::Running);
        QVERIFY(!watch.closed()); // still reading: a terabyte takes minutes
        ::kill(pid_t(chart.process.processId()), SIGTERM);
        QVERIFY(chart.process.waitForFinished(10000));
        QCOMPARE(chart.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(chart.process.exitCode(), 0);
        QVERIFY2(chart.highWaterKb() < ChartProgram::kMemoryLimitKb,
                 qPrintable(QString::number(chart.highWaterKb())));
#endif
    }
};

QTEST_GUILESS_MAIN(TstChartRecord)
#include "tst_chart_record.moc"
