// The atomic writer of replaced files: the old file whole on every failure, no cut file
// under the target's name, links replaced and never written through.
#include "core/files/replace_file.h"

#include "core/files/record_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// What the folder holds besides the names given: a temporary file left behind shows here.
QStringList leftovers(const QString& dir, const QStringList& expected) {
    QStringList names =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : expected)
        names.removeAll(name);
    return names;
}
} // namespace

class TstReplaceFile : public QObject {
    Q_OBJECT

private slots:
#ifdef Q_OS_UNIX
    // A crash leaves its temporary file; a later run may get the same pid (a container's
    // service starts as pid 7 every boot). The save goes on beside it, and only the target
    // is made.
    void aLeftoverOfTheSamePidIsSteppedOver() {
        QTemporaryDir dir;
        const QString target = dir.filePath("settings.ini");
        const QString left = dir.filePath(".settings.ini.tmp-%1-0").arg(::getpid());
        put(left, "half");
        std::string reason;
        QVERIFY2(replaceFileWith(target.toStdString(), "new\n", reason), reason.c_str());
        QCOMPARE(bytesOf(target), QByteArray("new\n"));
        QCOMPARE(bytesOf(left), QByteArray("half"));
        QVERIFY2(replaceFileWith(target.toStdString(), "newer\n", reason), reason.c_str());
        QCOMPARE(bytesOf(target), QByteArray("newer\n"));
    }

    // The target cannot even be looked at: said as the system says it.
    void aTargetThatCannotBeLookedAtIsSaid() {
        QTemporaryDir dir;
        put(dir.filePath("plain"), "x");
        std::string reason;
        int error = 0;
        QVERIFY(!ReplacementFile::begin(dir.filePath("plain/inside.ini").toStdString(), reason,
                                        &error));
        QCOMPARE(error, ENOTDIR);
        QCOMPARE(QString::fromStdString(reason), QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    }
#endif

    void replacesWholeAndKeepsTheMode() {
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        put(path, "old content that is longer\n");
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        std::string reason;
        auto file = ReplacementFile::begin(path.toStdString(), reason);
        QVERIFY2(file, reason.c_str());
        QVERIFY(file->write("new\n", reason));
        QVERIFY(file->write("rows\n", reason));
        // Until the commit, the old file is what a reader sees.
        QCOMPARE(bytesOf(path), QByteArray("old content that is longer\n"));
        QVERIFY2(file->commit(reason), reason.c_str());
        QCOMPARE(bytesOf(path), QByteArray("new\nrows\n"));
#ifdef Q_OS_UNIX
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
#endif
        QCOMPARE(leftovers(dir.path(), {"export.csv"}), QStringList());
    }

    void aNewFileIsMade() {
        QTemporaryDir dir;
        const QString path = dir.filePath("雨量.csv");
        std::string reason;
        QVERIFY2(replaceFileWith(path.toStdString(), "x\n", reason), reason.c_str());
        QCOMPARE(bytesOf(path), QByteArray("x\n"));
        QCOMPARE(leftovers(dir.path(), {"雨量.csv"}), QStringList());
    }

    // Abandoned halfway (a second export, a window closed): nothing changes.
    void cancelledLeavesTheOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        put(path, "old\n");
        std::string reason;
        {
            auto file = ReplacementFile::begin(path.toStdString(), reason);
            QVERIFY(file);
            QVERIFY(file->write("half", reason));
        }
        QCOMPARE(bytesOf(path), QByteArray("old\n"));
        QCOMPARE(leftovers(dir.path(), {"export.csv"}), QStringList());
    }

#ifdef Q_OS_UNIX
    // A planted link is replaced by the new file; the file it named keeps its content.
    void aLinkIsReplacedNotFollowed() {
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        const QString victim = dir.filePath("victim.txt");
        put(victim, "keep\n");
        QVERIFY(QFile::link(victim, path));
        std::string reason;
        QVERIFY2(replaceFileWith(path.toStdString(), "new\n", reason), reason.c_str());
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(bytesOf(path), QByteArray("new\n"));
        QCOMPARE(bytesOf(victim), QByteArray("keep\n"));
    }

    void whatCannotBeReplacedIsRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("directory") << "dir"
                                   << "Is a directory";
        QTest::newRow("FIFO") << "fifo" << kRefusedFifo;
        QTest::newRow("missing directory") << "missing"
                                           << "No such file or directory";
    }
    void whatCannotBeReplacedIsRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString path = dir.filePath("export.csv");
        if (kind == "dir")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else
            path = dir.filePath("no-such-dir/export.csv");
        QElapsedTimer clock;
        clock.start();
        std::string why;
        QVERIFY(!ReplacementFile::begin(path.toStdString(), why));
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(QString::fromStdString(why), reason);
        QCOMPARE(leftovers(dir.path(), {"export.csv"}), QStringList());
    }

    // The disk fills while the new content is written: the old file stays whole, the
    // temporary one goes, and the reason is the system's.
    void aFullDiskKeepsTheOldFile_data() {
        QTest::addColumn<int>("limit");
        QTest::newRow("no room at all") << 0;
        QTest::newRow("room for a part") << 7;
    }
    void aFullDiskKeepsTheOldFile() {
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString path = dir.filePath("export.csv");
        put(path, "old\n");
        std::string reason;
        bool ok = true;
        {
            rlimit saved{};
            ::getrlimit(RLIMIT_FSIZE, &saved);
            const auto handler = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit small{rlim_t(limit), saved.rlim_max};
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
            ok = replaceFileWith(path.toStdString(), std::string(100, 'n'), reason);
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
        QVERIFY(!ok);
        QCOMPARE(QString::fromStdString(reason), QStringLiteral("File too large"));
        QCOMPARE(bytesOf(path), QByteArray("old\n"));
        QCOMPARE(leftovers(dir.path(), {"export.csv"}), QStringList());
    }
#endif
};

QTEST_GUILESS_MAIN(TstReplaceFile)
#include "tst_replace_file.moc"
