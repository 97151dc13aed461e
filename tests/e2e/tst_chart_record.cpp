// The real program as `zr4620d --chart FILE` runs it: a chart of an exchange log, and of a
// file that is none, each in a process of its own that reads the file, stays up and ends
// cleanly when a session stops it. The window's own words about a refused file are tested
// in-process (tests/ui/tst_rain_chart_window.cpp): offscreen, nothing outside sees them.
#include "core/protocol/crc16.h"
#include "core/rain/iso_time.h"
#include "core/session/exchange_record.h"
#include "tests/support/rain_log.h"

#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#if defined(Q_OS_LINUX)
#include <sys/inotify.h>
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
            m_ok =
                inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_CLOSE_NOWRITE) >= 0;
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this] {
            alignas(inotify_event) char buffer[4096];
            while (::read(m_fd, buffer, sizeof buffer) > 0)
                m_closed = true;
        });
    }
    ~ReadWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;
    bool ok() const { return m_ok; }
    bool closed() const { return m_closed; }

private:
    int m_fd;
    QSocketNotifier m_notifier;
    bool m_ok = false;
    bool m_closed = false;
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
};

QTEST_GUILESS_MAIN(TstChartRecord)
#include "tst_chart_record.moc"
