// The port lock on its own, in a lock directory of the test's: who holds it, what a lock
// left by an ended process is, what a lock of Qt's serial port is, and the descriptor lock.
#include "core/settings/port_lock.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#endif

// Runs PortLock against real files, flocks and processes, then compares the status, holder and
// state it reports with what is left on disk. init() gives each test and data row a new m_device,
// and lockPath() derives the lock file's path from it, so a lock planted there is the one take()
// meets. Most refusals are provoked inside this one process, by a second PortLock, a QLockFile or
// a separately opened descriptor. Tests that plant a lock expected to survive remove it
// themselves, since release() leaves it in place.
class TstPortLock : public QObject {
    Q_OBJECT

    QTemporaryDir m_locks;
    // Stands in for /dev: the devices are ordinary files, which can be opened, linked and flocked
    // without serial hardware. Link targets go here too, which keeps them out of the lock
    // directory.
    QTemporaryDir m_devices;
    std::string m_device;

    std::vector<std::string> dirs() const { return {m_locks.path().toStdString()}; }
    // Follows m_device, so the result changes with each init(). Call it only for the current
    // test's device.
    QString lockPath() const {
        return QDir(m_locks.path()).filePath(QString::fromStdString(portLockName(m_device)));
    }
    // NewOnly fails if the file already exists, so a leftover lock shows up as a failure instead
    // of being overwritten. The content is on disk on return, because the QFile closes at the end
    // of scope.
    void plant(const QByteArray& content) const {
        QFile lock(lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        lock.write(content);
    }
    // Gives the number of a process that has surely ended: waitpid() also reaps the child, which
    // as a zombie would still answer to its number. _exit() keeps the child from running the exit
    // handlers and flushing the buffers it inherited from the test. The rows rely on the system
    // not reusing the number meanwhile.
    static qint64 endedProcess() {
        const pid_t child = fork();
        if (child == 0)
            _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }

private slots:
    void initTestCase() {
#ifndef Q_OS_UNIX
        // A skip in initTestCase() skips all the test functions, not just this step.
        QSKIP("lock files are POSIX; Windows opens a port for one program itself");
#endif
        QVERIFY(m_locks.isValid() && m_devices.isValid());
    }
    void init() {
        // A device of its own per test, so that no lock carries over.
        static int n = 0;
        // The counter outlives the call: the first test or row gets ttyUSB0, the next ttyUSB1, and
        // so on.
        const QString path = m_devices.filePath(QStringLiteral("ttyUSB%1").arg(n++));
        QFile device(path);
        // Opening for writing creates the file. It has to exist, since
        // claimRefusesASecondDescriptor() opens it without O_CREAT.
        QVERIFY(device.open(QIODevice::WriteOnly));
        m_device = path.toStdString();
    }

    void lockNameIsTheRealDevicesName_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("name");
        QTest::newRow("under /dev") << "/dev/ttyUSB0"
                                    << "LCK..ttyUSB0";
        // Below /dev the prefix is dropped and further slashes become underscores: "/dev/pts/5"
        // leaves "pts/5", hence "pts_5".
        QTest::newRow("a pty") << "/dev/pts/5"
                               << "LCK..pts_5";
        // Outside /dev the whole path counts, its leading slash included, hence the underscore
        // right after the two dots.
        QTest::newRow("elsewhere") << "/tmp/x/port"
                                   << "LCK.._tmp_x_port";
    }
    void lockNameIsTheRealDevicesName() {
        QFETCH(QString, device);
        QFETCH(QString, name);
        if (QFileInfo::exists(device) && QFileInfo(device).canonicalFilePath() != device)
            QSKIP("the name is that of its real path, which need not be this one here");
        QCOMPARE(QString::fromStdString(portLockName(device.toStdString())), name);
    }
    // A COMn link and the device it points at are one port.
    void linkAndDeviceShareOneLock() {
        const QString link = m_devices.filePath("COM4");
        QVERIFY(QFile::link(QString::fromStdString(m_device), link));
        // Were the names different, one program could lock the port as COM4 while another locked
        // it by its device path, and neither would notice.
        QCOMPARE(portLockName(link.toStdString()), portLockName(m_device));
        QFile::remove(link);
    }

    void takenLockNamesItsHolder() {
        PortLock first("zr4620d-cli", dirs());
        const PortLockResult taken = first.take(m_device);
        QCOMPARE(int(taken.status), int(PortLockStatus::Free));
        QVERIFY(first.held());
        QFile file(lockPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Both lines must end in a newline: "123\nzr4620d-cli\n" splits into "123", "zr4620d-cli"
        // and an empty third part.
        QVERIFY(lines.size() >= 3);
        QCOMPARE(lines[0], QByteArray::number(QCoreApplication::applicationPid()));
        QCOMPARE(lines[1], QByteArray("zr4620d-cli"));
        // Programs of other users have to read the number to tell who holds the port.
        QCOMPARE(QFileInfo(lockPath()).permissions() & QFileDevice::ReadOther,
                 QFileDevice::ReadOther);

        PortLock second("zr4620d", dirs());
        const PortLockResult refused = second.take(m_device);
        QCOMPARE(int(refused.status), int(PortLockStatus::Held));
        // The holder is this very process, so a lock carrying one's own process number still
        // refuses a second PortLock.
        QCOMPARE(refused.holder.pid, QCoreApplication::applicationPid());
        QCOMPARE(refused.holder.program, std::string("zr4620d-cli"));
        QVERIFY(!second.held());
        QCOMPARE(int(second.probe(m_device).status), int(PortLockStatus::Held));
        // The refused one took nothing.
        QVERIFY(QFileInfo::exists(lockPath()));

        first.release();
        QVERIFY(!QFileInfo::exists(lockPath()));
        QCOMPARE(int(second.take(m_device).status), int(PortLockStatus::Free));
    }

    // Whether a lock file in place refuses the port: by its flock, its process, its age.
    void lockFileInPlace_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("flocked");
        QTest::addColumn<bool>("held");
        const QByteArray ended = QByteArray::number(endedProcess());
        QTest::newRow("an ended process: stale, removed") << ended + "\nzr4620d-cli\n"
                                                          << 0 << false << false;
        // The file is new, so a number missed because of its padding would count as still being
        // written and refuse the port. Free shows that the leading blanks are skipped.
        QTest::newRow("an ended process, HDB layout (padded number)") << "     " + ended + "\n"
                                                                      << 0 << false << false;
        // The flock outranks the number: a process number from another namespace says nothing
        // about the processes visible here.
        QTest::newRow("an ended process's number, yet flocked (another pid namespace's)")
            << ended + "\nzr4620d-cli\n"
            << 0 << true << true;
        // The parent is a live process other than this one, so its number alone must refuse the
        // port.
        QTest::newRow("a live process without flock (a UUCP program)")
            << QByteArray::number(getppid()) + "\nminicom\n"
            << 0 << false << true;
        // A program creates its lock file before it writes the number, so an empty new file may
        // belong to a holder about to sign it.
        QTest::newRow("no number yet, just made: being written")
            << QByteArray() << 0 << false << true;
        QTest::newRow("no number, long left: rubbish, removed")
            << QByteArray("x\n") << 60 << false << false;
    }
    void lockFileInPlace() {
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, flocked);
        QFETCH(bool, held);
        plant(content);
        // A flock belongs to the open file, not to the process, so this separate open() conflicts
        // with PortLock's own even within one process.
        const int holderFd =
            flocked ? ::open(QFile::encodeName(lockPath()).constData(), O_RDONLY) : -1;
        if (flocked)
            QCOMPARE(::flock(holderFd, LOCK_EX | LOCK_NB), 0);
        // Ageing comes after plant(), because writing sets the modification time to now.
        if (ageSeconds > 0) {
            const utimbuf past{time(nullptr) - ageSeconds, time(nullptr) - ageSeconds};
            QCOMPARE(utime(QFile::encodeName(lockPath()).constData(), &past), 0);
        }
        PortLock lock("zr4620d-cli", dirs());
        const PortLockResult result = lock.take(m_device);
        QCOMPARE(int(result.status), int(held ? PortLockStatus::Held : PortLockStatus::Free));
        QCOMPARE(lock.held(), !held);
        // A refused take() must not have written into the other program's file.
        if (held)
            QCOMPARE(QFile(lockPath()).size(), qint64(content.size()));
        lock.release();
        if (holderFd >= 0)
            ::close(holderFd);
        // Needed for the held rows, whose planted file outlives release(). In the others it is
        // already gone and the failed removal does not matter.
        QFile::remove(lockPath());
    }

    // A lock file that names no live process and still refuses the port says why: the
    // refusal would otherwise name nobody.
    void lockFilesNamingNobody_data() {
        QTest::addColumn<QString>("kind"); // file, link, directory, unreadable
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("flocked");
        QTest::addColumn<int>("state");
        const QByteArray ended = QByteArray::number(endedProcess());
        QTest::newRow("no number, just made")
            << "file" << QByteArray() << 0 << false << int(LockFileState::Unwritten);
        QTest::newRow("garbage x, just made")
            << "file" << QByteArray("x\n") << 0 << false << int(LockFileState::Unwritten);
        // Without the flock this content at this age is rubbish to be removed, as
        // lockFileInPlace() expects. The flock alone makes the difference.
        QTest::newRow("garbage x, long left, flocked")
            << "file" << QByteArray("x\n") << 60 << true << int(LockFileState::Flocked);
        QTest::newRow("an ended process's number, flocked")
            << "file" << ended + "\nzr4620d-cli\n"
            << 0 << true << int(LockFileState::Flocked);
        // The target names a live process, yet the state reported is that of the link itself.
        QTest::newRow("a symbolic link to a live process's lock")
            << "link" << QByteArray::number(getpid()) + "\n"
            << 0 << false << int(LockFileState::Link);
        // Age does not make a directory stale: this row and the next expect the same state.
        QTest::newRow("a directory, long left")
            << "directory" << QByteArray() << 60 << false << int(LockFileState::Directory);
        QTest::newRow("a directory, just made")
            << "directory" << QByteArray() << 0 << false << int(LockFileState::Directory);
        // Old enough to be removed as rubbish if it could be read. What cannot be read must be
        // left alone.
        QTest::newRow("unreadable by this user")
            << "unreadable" << QByteArray("x\n") << 60 << false << int(LockFileState::Unreadable);
    }
    void lockFilesNamingNobody() {
        QFETCH(QString, kind);
        QFETCH(QByteArray, content);
        QFETCH(int, ageSeconds);
        QFETCH(bool, flocked);
        QFETCH(int, state);
        if (kind == "unreadable" && ::geteuid() == 0)
            QSKIP("root reads every file");
        const QByteArray path = QFile::encodeName(lockPath());
        const QString target = m_devices.filePath("elsewhere");
        if (kind == "directory") {
            QVERIFY(QDir().mkdir(lockPath()));
        } else if (kind == "link") {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            QVERIFY(QFile::link(target, lockPath()));
        } else {
            plant(content);
            // The mode is taken away only after plant() has written the content.
            if (kind == "unreadable")
                QCOMPARE(::chmod(path.constData(), 0), 0);
        }
        const int holderFd = flocked ? ::open(path.constData(), O_RDONLY) : -1;
        if (flocked)
            QCOMPARE(::flock(holderFd, LOCK_EX | LOCK_NB), 0);
        if (ageSeconds > 0) {
            const timespec past[2] = {{time(nullptr) - ageSeconds, 0},
                                      {time(nullptr) - ageSeconds, 0}};
            // Acts on the path itself, not on a link's target. Setting explicit times takes
            // ownership, not read permission, so the file with mode 0 can be aged too.
            QCOMPARE(utimensat(AT_FDCWD, path.constData(), past, AT_SYMLINK_NOFOLLOW), 0);
        }
        PortLock lock("zr4620d-cli", dirs());
        const PortLockResult taken = lock.take(m_device);
        const PortLockResult probed = lock.probe(m_device);
        if (holderFd >= 0)
            ::close(holderFd);
        // Results are gathered and everything is removed before the first comparison, because a
        // failing QCOMPARE returns at once and would leave the files behind. exists() follows
        // links, so a link is asked about separately.
        const bool stillThere = QFileInfo(lockPath()).isSymLink() || QFileInfo::exists(lockPath());
        QDir(lockPath()).removeRecursively();
        // Removes a file or the link itself, never the link's target, which is why the target has
        // its own removal.
        QFile::remove(lockPath());
        QFile::remove(target);
        QCOMPARE(int(taken.status), int(PortLockStatus::Held));
        QCOMPARE(int(taken.state), state);
        QCOMPARE(int(probed.state), state);
        QVERIFY(!lock.held());
        QVERIFY(stillThere);
    }

    // A live process of another user cannot be signalled (EPERM): it still holds the port.
    void anotherUsersLiveProcessHolds() {
        QString whyNot;
        const std::optional<Unprivileged> user = Unprivileged::find(&whyNot);
        if (!user)
            QSKIP(qPrintable(whyNot));
        // Process 1 is root's; a test running as root checks as nobody.
        if (::geteuid() == 0 && !user->own(m_locks.path()))
            QSKIP("cannot hand the lock directory to the other user");
        // Signal 0 sends nothing and only checks permission. If it succeeds, the EPERM case cannot
        // be produced here.
        if (::geteuid() != 0 && ::kill(1, 0) == 0)
            QSKIP("this user may signal process 1");
        plant("1\ninit\n");
        const std::string device = m_device;
        const std::vector<std::string> locks = dirs();
        // Two answers in one: an empty optional means the step did not run, while the bool inside
        // is the lock's verdict. Hence has_value() is checked before the value is read.
        const std::optional<bool> held = user->run([&] {
            PortLock lock("zr4620d-cli", locks);
            const PortLockResult result = lock.take(device);
            return result.status == PortLockStatus::Held && result.holder.pid == 1;
        });
        QVERIFY2(held.has_value(), "the step could not run as that user");
        QVERIFY(*held);
        QVERIFY(QFileInfo::exists(lockPath()));
        QFile::remove(lockPath());
    }

    // The window's serial library (QSerialPort) keeps its lock with QLockFile: its lock is
    // seen, and it sees ours, even once its own stale time has passed.
    void qtLockFileAndOursSeeEachOther() {
        {
            // The inner scope matters: when it ends, QLockFile's destructor unlocks and removes
            // the file, and the port must then be free for the second half.
            QLockFile qt(lockPath());
            QVERIFY(qt.tryLock(0));
            PortLock ours("zr4620d-cli", dirs());
            const PortLockResult result = ours.take(m_device);
            QCOMPARE(int(result.status), int(PortLockStatus::Held));
            QCOMPARE(result.holder.pid, QCoreApplication::applicationPid());
            QCOMPARE(result.holder.program, QCoreApplication::applicationName().toStdString());
        }
        QVERIFY(!QFileInfo::exists(lockPath()));
        PortLock ours("zr4620d-cli", dirs());
        QCOMPARE(int(ours.take(m_device).status), int(PortLockStatus::Free));
        QLockFile qt(lockPath());
        // With a stale time of 1 ms and a file made 60 s old, age alone would let QLockFile
        // discard our lock. It must fail to lock and leave the file in place.
        qt.setStaleLockTime(std::chrono::milliseconds(1));
        const utimbuf past{time(nullptr) - 60, time(nullptr) - 60};
        QCOMPARE(utime(QFile::encodeName(lockPath()).constData(), &past), 0);
        QVERIFY(!qt.tryLock(0));
        QVERIFY(QFileInfo::exists(lockPath()));
    }

    // The descriptor lock: a second descriptor of the device is refused, and the lock file
    // of the first names it.
    void claimRefusesASecondDescriptor() {
        PortLock first("zr4620d-sim", dirs());
        QCOMPARE(int(first.take(m_device).status), int(PortLockStatus::Free));
        // Two open() calls make two independent open files, so a lock on one can refuse the other
        // within the same process.
        const int a = ::open(m_device.c_str(), O_RDWR);
        const int b = ::open(m_device.c_str(), O_RDWR);
        QVERIFY(a >= 0 && b >= 0);
        QCOMPARE(int(first.claim(a, m_device).status), int(PortLockStatus::Free));
        PortLock second("zr4620d", dirs());
        const PortLockResult refused = second.claim(b, m_device);
        QCOMPARE(int(refused.status), int(PortLockStatus::Held));
        QCOMPARE(refused.holder.program, std::string()); // this very process: no one to name
        ::close(a);
        // Closing the first descriptor ends its lock. The lock file of first is still there, but
        // claim() goes by the descriptor and succeeds.
        QCOMPARE(int(second.claim(b, m_device).status), int(PortLockStatus::Free));
        ::close(b);
    }

    // Releasing removes only our own file, not one that took its place.
    void releaseLeavesAnotherLockAlone() {
        PortLock lock("zr4620d-cli", dirs());
        QCOMPARE(int(lock.take(m_device).status), int(PortLockStatus::Free));
        // The lock is still held while its file is swapped for another at the same path, so
        // release() has to tell the two files apart by more than the name.
        QVERIFY(QFile::remove(lockPath()));
        plant(QByteArray::number(getppid()) + "\nminicom\n");
        lock.release();
        QVERIFY(QFileInfo::exists(lockPath()));
        QFile::remove(lockPath());
    }

    // The first directory that may hold the lock is the one, as Qt's serial port chooses.
    void lockDirectoryChoice() {
        QTemporaryDir second;
        QVERIFY(second.isValid());
        // The missing directory is passed over, the second is taken, and the third, though usable,
        // is not reached.
        PortLock lock("zr4620d-cli", {m_locks.filePath("missing").toStdString(),
                                      second.path().toStdString(), m_locks.path().toStdString()});
        const PortLockResult taken = lock.take(m_device);
        QCOMPARE(int(taken.status), int(PortLockStatus::Free));
        // absolutePath() does not resolve links, so the reported lock file must already carry the
        // directory's real path, even where the temporary directory lies behind a link.
        QCOMPARE(QFileInfo(QString::fromStdString(taken.lockFile)).absolutePath(),
                 QFileInfo(second.path()).canonicalFilePath());
        PortLock none("zr4620d-cli", {m_locks.filePath("missing").toStdString()});
        const PortLockResult failed = none.take(m_device);
        // With no usable directory the answer is Failed, distinct from Free, so a caller can tell
        // that nothing was locked.
        QCOMPARE(int(failed.status), int(PortLockStatus::Failed));
    }
};

// Creates a QCoreApplication without a GUI, which is enough for the application name the tests
// compare.
QTEST_GUILESS_MAIN(TstPortLock)
#include "tst_port_lock.moc"
