// The append-only record writer against what a careless user or a hostile folder brings:
// links, FIFOs, devices, a disk that fills before or during a row, a row cut by a kill.
#include "core/files/record_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {
const std::string kHeader = "a,b\n";

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

std::unique_ptr<RecordFile> openLog(const QString& path, std::string& reason, bool sync = false) {
    return RecordFile::open(path.toStdString(), headerWhenEmpty(kHeader), {sync, false}, reason);
}

#ifdef Q_OS_UNIX
// ulimit -f for the rest of a test: writes beyond bytes fail (EFBIG) or come out short.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{bytes, m_saved.rlim_max};
        m_ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};
#endif
} // namespace

class TstRecordFile : public QObject {
    Q_OBJECT

private slots:
    void headerOnlyIntoAnEmptyFile_data() {
        QTest::addColumn<QByteArray>("before"); // "-": no file
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file gets the header") << QByteArray("-") << QByteArray("a,b\n1,2\n");
        QTest::newRow("empty file gets the header") << QByteArray() << QByteArray("a,b\n1,2\n");
        QTest::newRow("rows are appended after old ones")
            << QByteArray("a,b\n0,0\n") << QByteArray("a,b\n0,0\n1,2\n");
        // A program killed mid-row left it cut: only that row is lost, not the next one.
        QTest::newRow("a cut row ends before the next one")
            << QByteArray("a,b\n0,") << QByteArray("a,b\n0,\n1,2\n");
    }
    void headerOnlyIntoAnEmptyFile() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("records.csv");
        if (before != "-")
            put(path, before);
        std::string reason;
        auto file = openLog(path, reason);
        QVERIFY2(file, reason.c_str());
        QCOMPARE(file->append("1,2\n", reason), RecordAppend::Written);
        file.reset();
        QCOMPARE(bytesOf(path), after);
    }

#ifdef Q_OS_UNIX
    // Refused at once, and what the path names is left as it was.
    void whatIsNoPlainFileIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("symbolic link to a file") << "link" << kRefusedLink;
        QTest::newRow("dangling symbolic link") << "dangling" << kRefusedLink;
        QTest::newRow("FIFO that nobody reads") << "fifo" << kRefusedFifo;
        QTest::newRow("FIFO with a reader") << "fifo-read" << kRefusedFifo;
        QTest::newRow("directory") << "dir"
                                   << "Is a directory";
        QTest::newRow("device (/dev/null)") << "/dev/null" << kRefusedNotRegular;
        QTest::newRow("missing directory") << "missing"
                                           << "No such file or directory";
    }
    void whatIsNoPlainFileIsRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath("records.csv");
        const QString other = dir.filePath("someone-elses.txt");
        put(other, "keep\n");
        int reader = -1;
        if (kind == "link")
            QVERIFY(QFile::link(other, path));
        else if (kind == "dangling")
            QVERIFY(QFile::link(dir.filePath("not-yet"), path));
        else if (kind.startsWith("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "dir")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "missing")
            path = dir.filePath("no-such-dir/records.csv");
        else
            path = kind;
        if (kind == "fifo-read")
            reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        const auto closeReader = qScopeGuard([reader] {
            if (reader >= 0)
                ::close(reader);
        });
        QElapsedTimer clock;
        clock.start();
        std::string why;
        QVERIFY(!openLog(path, why));
        QVERIFY(clock.elapsed() < 2000); // no wait for a reader
        QCOMPARE(QString::fromStdString(why), reason);
        QCOMPARE(bytesOf(other), QByteArray("keep\n"));
        QVERIFY(!QFile::exists(dir.filePath("not-yet")));
    }

    // A rule's refusal leaves the file as it was, header or not.
    void aRefusedStartLeavesTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("other.csv");
        put(path, "x,y\n");
        std::string why;
        const auto file = RecordFile::open(
            path.toStdString(),
            [](std::string_view) {
                return RecordStart{"a,b\n", "not ours"};
            },
            {}, why);
        QVERIFY(!file);
        QCOMPARE(why, std::string("not ours"));
        QCOMPARE(bytesOf(path), QByteArray("x,y\n"));
    }

    // A disk that is full before the header, or fills within a row: the row is cut back to
    // where the file ended, the reason is given once, and later rows are dropped quietly.
    void aRowTheDiskCannotTakeIsTakenBack_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<int>("room"); // bytes beyond the old end that the disk takes
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("full before the header") << QByteArray() << 0 << false << QByteArray();
        QTest::newRow("header cut short") << QByteArray() << 2 << false << QByteArray();
        QTest::newRow("first row cut short") << QByteArray() << 6 << true << QByteArray("a,b\n");
        QTest::newRow("full at the first row of an old file")
            << QByteArray("a,b\n0,0\n") << 0 << true << QByteArray("a,b\n0,0\n");
        QTest::newRow("second row cut short")
            << QByteArray() << 4 + 4 + 3 << true << QByteArray("a,b\n1,2\n");
    }
    void aRowTheDiskCannotTakeIsTakenBack() {
        QFETCH(QByteArray, before);
        QFETCH(int, room);
        QFETCH(bool, opens);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("records.csv");
        put(path, before);
        std::string reason;
        RecordAppend first = RecordAppend::Written;
        RecordAppend second = RecordAppend::Written;
        RecordAppend third = RecordAppend::Written;
        bool opened = false;
        {
            FileSizeLimit limit(rlim_t(before.size() + room));
            QVERIFY(limit.ok());
            auto file = openLog(path, reason);
            opened = bool(file);
            if (file) {
                first = file->append("1,2\n", reason);
                second = file->append("3,4\n", reason);
                if (second == RecordAppend::Failed)
                    third = file->append("5,6\n", reason);
            }
        }
        QCOMPARE(opened, opens);
        if (opens) {
            // Exactly one Failed, then Closed.
            const bool firstFailed = first == RecordAppend::Failed;
            QCOMPARE(second, firstFailed ? RecordAppend::Closed : RecordAppend::Failed);
            if (!firstFailed)
                QCOMPARE(third, RecordAppend::Closed);
        }
        QCOMPARE(QString::fromStdString(reason), QStringLiteral("File too large"));
        QCOMPARE(bytesOf(path), after);
    }

    // A production record is synced: a file opened with syncEachRow still writes whole rows
    // (the sync's failure is met under the fault shim by the report tests).
    void syncedRowsAreWritten() {
        QTemporaryDir dir;
        const QString path = dir.filePath("report.csv");
        std::string reason;
        auto file = openLog(path, reason, true);
        QVERIFY2(file, reason.c_str());
        QCOMPARE(file->append("1,2\n", reason), RecordAppend::Written);
        QCOMPARE(bytesOf(path), QByteArray("a,b\n1,2\n"));
    }

    // A file only this program writes (the monitor's spool) keeps its end itself: rows follow
    // one another, and a cut row a crash left ends before the first new one.
    void aSoleWriterTracksItsEnd_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("empty") << QByteArray() << QByteArray("1,2\n3,4\n");
        QTest::newRow("whole rows") << QByteArray("0,0\n") << QByteArray("0,0\n1,2\n3,4\n");
        QTest::newRow("a cut row") << QByteArray("0,") << QByteArray("0,\n1,2\n3,4\n");
    }
    void aSoleWriterTracksItsEnd() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath("spool.jsonl");
        put(path, before);
        RecordFileOptions options;
        options.soleWriter = true;
        std::string reason;
        auto file = RecordFile::open(
            path.toStdString(), [](std::string_view) { return RecordStart{}; }, options, reason);
        QVERIFY2(file, reason.c_str());
        QCOMPARE(file->append("1,2\n", reason), RecordAppend::Written);
        QCOMPARE(file->append("3,4\n", reason), RecordAppend::Written);
        QVERIFY(file->sync(reason));
        QCOMPARE(bytesOf(path), after);
    }

    // The streams the shell opened are written as they are: a pipe gets header and rows.
    void standardOutputIsTheProgramsOwn() {
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        std::string reason;
        auto file =
            RecordFile::open("/dev/stdout", headerWhenEmpty(kHeader), {false, true}, reason);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        ::close(pipeFds[1]);
        QVERIFY2(file, reason.c_str());
        QCOMPARE(file->append("1,2\n", reason), RecordAppend::Written);
        file.reset();
        char buffer[64] = {};
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        ::close(pipeFds[0]);
        QCOMPARE(QByteArray(buffer, int(n)), QByteArray("a,b\n1,2\n"));
        // Without the option the name is a link like any other.
        QVERIFY(!RecordFile::open("/dev/stdout", headerWhenEmpty(kHeader), {}, reason));
        QCOMPARE(reason, std::string(kRefusedLink));
    }

    // A signal that comes while a row waits in write() (a pipe whose reader is slow) cuts
    // the call short with EINTR: the row is written all the same, once.
    void aWriteCutByASignalIsCompleted() {
        int pipeFds[2];
        QCOMPARE(::pipe(pipeFds), 0);
        const auto closePipe = qScopeGuard([&] {
            ::close(pipeFds[0]);
            if (pipeFds[1] >= 0)
                ::close(pipeFds[1]);
        });
        // The pipe full: the next write waits for the reader.
        ::fcntl(pipeFds[1], F_SETFL, O_NONBLOCK);
        QByteArray filler(4096, 'x');
        qint64 queued = 0;
        for (ssize_t n; (n = ::write(pipeFds[1], filler.constData(), filler.size())) > 0;)
            queued += n;
        ::fcntl(pipeFds[1], F_SETFL, 0);
        const int saved = ::dup(STDOUT_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        std::string reason;
        auto file = RecordFile::open(
            "/dev/stdout", [](std::string_view) { return RecordStart{}; }, {false, true}, reason);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        QVERIFY2(file, reason.c_str());

        static std::atomic<int> alarms{0};
        alarms = 0;
        struct sigaction action {};
        action.sa_handler = [](int) { ++alarms; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the write returns EINTR
        struct sigaction before {};
        QCOMPARE(::sigaction(SIGALRM, &action, &before), 0);
        const itimerval every20ms{{0, 20'000}, {0, 20'000}};
        ::setitimer(ITIMER_REAL, &every20ms, nullptr);
        const auto restore = qScopeGuard([&] {
            const itimerval off{};
            ::setitimer(ITIMER_REAL, &off, nullptr);
            ::sigaction(SIGALRM, &before, nullptr);
        });
        // The reader comes after several signals, so that some of them meet the waiting write.
        QByteArray received;
        std::thread reader([&] {
            sigset_t alarm;
            sigemptyset(&alarm);
            sigaddset(&alarm, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
            QElapsedTimer waited;
            waited.start();
            while (alarms < 5 && waited.elapsed() < 10'000)
                std::this_thread::yield();
            char buffer[8192];
            // Until the writer's end closes: everything it wrote, and nothing more.
            while (true) {
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                received.append(buffer, int(n));
            }
        });
        const RecordAppend result = file->append("1,2\n3,4", reason);
        file.reset();
        ::close(pipeFds[1]);
        pipeFds[1] = -1;
        reader.join();
        QVERIFY(alarms >= 5);
        QCOMPARE(result, RecordAppend::Written);
        QCOMPARE(received.mid(int(queued)), QByteArray("1,2\n3,4"));
    }
#endif
};

QTEST_GUILESS_MAIN(TstRecordFile)
#include "tst_record_file.moc"
