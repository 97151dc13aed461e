// The line on standard error when a port does not open: the reason told apart, the fix
// named, and the real serial layer reporting it for an absent and for a busy device.
#include "core/session/handler_gate.h"
#include "serial/port_diagnosis.h"
#include "serial/qt_serial_port.h"
#include "tests/support/lock_files.h"
#include "tests/support/pty_peer.h"
#include "tests/support/unprivileged.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <csignal>
#include <cstdio>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

class TstPortDiagnosis : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZR_REQUIRE_PTYS(); }
    void classify_data() {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("mayReadWrite");
        QTest::addColumn<int>("expected");
        const auto row = [](const char* name, QSerialPort::SerialPortError e, bool exists, bool rw,
                            PortFailure f) {
            QTest::newRow(name) << int(e) << exists << rw << int(f);
        };
        row("not found", QSerialPort::DeviceNotFoundError, false, false, PortFailure::NoDevice);
        row("dangling link, whatever Qt says", QSerialPort::OpenError, false, false,
            PortFailure::NoDevice);
        row("refused and no access: permission", QSerialPort::PermissionError, true, false,
            PortFailure::PermissionDenied);
        row("refused despite access: busy or locked", QSerialPort::PermissionError, true, true,
            PortFailure::InUse);
        row("not a terminal", QSerialPort::UnsupportedOperationError, true, true,
            PortFailure::Other);
    }
    void classify() {
        QFETCH(int, error);
        QFETCH(bool, exists);
        QFETCH(bool, mayReadWrite);
        QFETCH(int, expected);
        QCOMPARE(
            int(classifyPortFailure(QSerialPort::SerialPortError(error), exists, mayReadWrite)),
            expected);
    }

    // The words are the core's, in the window's translation: a translator that marks
    // every text it is asked for shows each piece of the line going through it.
    void lineGoesThroughTheWindowsTranslation() {
        class Marking : public QTranslator {
        public:
            bool isEmpty() const override { return false; }
            QString translate(const char* context, const char* source, const char*,
                              int) const override {
                return QLatin1String(context) == QLatin1String("PortDiagnosis")
                           ? "[" + QString::fromUtf8(source) + "]"
                           : QString();
            }
        } marking;
        QVERIFY(QCoreApplication::installTranslator(&marking));
        PortFailureFacts facts;
        facts.failure = PortFailure::PermissionDenied;
        facts.reason = "Permission denied";
        addDeviceAccess(facts, 0600, 0, "root");
        const QString line = portFailureLine(4, "/dev/ttyUSB0", facts, "zr4620d", "ann");
        QCoreApplication::removeTranslator(&marking);
        QCOMPARE(line, QStringLiteral("[zr4620d: COM4 (/dev/ttyUSB0) did not open: Permission "
                                      "denied.] [Only root can open it (owner root, no access "
                                      "for any group): run the tool as root, or give the device "
                                      "to the dialout group with a udev rule (GROUP=\"dialout\", "
                                      "MODE=\"0660\").]"));
    }

    // The advice names the program as it was started, not a zr4620d that may not be on
    // the PATH.
    void adviceNamesTheProgramAsStarted() {
        PortFailureFacts facts;
        facts.failure = PortFailure::NoDevice;
        facts.reason = "No such file";
        const QString line =
            portFailureLine(4, QStringLiteral("/dev/ttyUSB0"), facts, "build/bin/zr4620d", "ann");
        QVERIFY2(line.contains("with  build/bin/zr4620d --map COM4=") &&
                     line.contains("(build/bin/zr4620d --ports lists"),
                 qPrintable(line));
        QVERIFY(deviceLostLine(4, "/dev/ttyUSB0", "build/bin/zr4620d")
                    .contains("build/bin/zr4620d --check-port"));
    }

    void serialLayerReportsAnAbsentDevice() {
#ifndef Q_OS_UNIX
        QSKIP("needs a POSIX file system");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString gone = dir.filePath("unplugged-adapter");
        QVERIFY(QFile::link(gone, dir.filePath("COM4")));
        HandlerGate gate;
        QtSerialPort port(dir.path(), gate);
        QStringList lines;
        port.setOpenFailureReport([&](const QString& line) { lines << line; });
        QVERIFY(port.setCommPort(4));
        QVERIFY(!port.setPortOpen(true));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith(QStringLiteral("zr4620d: COM4 (%1) did not open: ").arg(gone)),
                 qPrintable(lines[0]));
        QVERIFY(lines[0].contains("No such device"));
    }

    void serialLayerReportsABusyPort() {
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(peer.linkAs(dir.path(), QStringLiteral("COM4")));
        HandlerGate gate;
        QtSerialPort first(dir.path(), gate);
        QtSerialPort second(dir.path(), gate);
        QStringList lines;
        first.setOpenFailureReport([&](const QString& line) { lines << "first: " + line; });
        second.setOpenFailureReport([&](const QString& line) { lines << line; });
        QVERIFY(first.setCommPort(4) && second.setCommPort(4));
        QVERIFY(first.setPortOpen(true));
        if (second.setPortOpen(true))
            QSKIP("this system lets one device be opened twice (no lock files)");
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(peer.slavePath()), qPrintable(lines[0]));
        // The first holds it in this very process: the lock file names it.
        QVERIFY2(lines[0].contains(QStringLiteral("in use by %1 (process %2)")
                                       .arg(QCoreApplication::applicationName())
                                       .arg(QCoreApplication::applicationPid())),
                 qPrintable(lines[0]));
        // Opening that works says nothing.
        first.setPortOpen(false);
        QVERIFY(second.setPortOpen(true));
        QCOMPARE(lines.size(), 1);
    }

    // A program killed on the port leaves its lock; one that another user cannot remove is
    // named, with the process, instead of a "permission error".
    void staleLockOfAnotherUserIsNamed() {
#ifndef Q_OS_UNIX
        QSKIP("lock files of this kind are POSIX");
#else
        QString whyNot;
        const std::optional<Unprivileged> user = Unprivileged::other(&whyNot);
        if (!user)
            QSKIP(qPrintable(whyNot));
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        QVERIFY(peer.linkAs(dir.path(), QStringLiteral("COM4")));
        const QString tool = dir.filePath("zr4620d");
        QVERIFY(QFile::copy(QStringLiteral(ZR_TOOL_PATH), tool));
        QFile commSet(dir.filePath("comm.set"));
        QVERIFY(commSet.open(QIODevice::WriteOnly));
        commSet.write("4,19200\r\n");
        commSet.close();

        QProcess holder;
        holder.start(tool, {"-platform", "offscreen"});
        QVERIFY(holder.waitForStarted(5000));
        const qint64 pid = holder.processId();
        const auto removeLock = qScopeGuard([&] { removeLockLeftBy(peer.slavePath(), pid); });
        QTRY_VERIFY_WITH_TIMEOUT(!lockFileOf(peer.slavePath()).isEmpty(), 5000);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(holder.waitForFinished(5000));
        const QString lock = QFileInfo(lockFileOf(peer.slavePath())).canonicalFilePath();
        QVERIFY2(!lock.isEmpty(), "the killed program left no lock");
        // The peer keeps the slave open, so the exclusive use the killed program set stays;
        // an unplugged adapter's line would close with its last user and forget it.
        const int slave =
            ::open(QFile::encodeName(peer.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(slave >= 0);
        QCOMPARE(::ioctl(slave, TIOCNXCL), 0);
        ::close(slave);

        QVERIFY(user->own(peer.slavePath()));
        const std::optional<bool> said = user->run([&] {
            HandlerGate gate;
            QtSerialPort port(dir.path(), gate);
            QString line;
            port.setOpenFailureReport([&](const QString& text) { line = text; });
            if (!port.setCommPort(4) || port.setPortOpen(true))
                return false;
            const bool named =
                line.contains(QStringLiteral("The lock file %1 was left by process %2, which has "
                                             "ended")
                                  .arg(lock)
                                  .arg(pid)) &&
                line.contains("remove it as root");
            if (!named)
                std::fprintf(stderr, "%s\n", qPrintable(line));
            return named;
        });
        QVERIFY2(said.has_value(), "the step could not run as that user");
        QVERIFY(*said);
#endif
    }

    // A lock another user left on a pty number (a killed run of theirs) does not make the
    // suite fail for this one: the fixture takes a pty whose number carries no lock.
    void ptyPeerStepsOverAnotherUsersStaleLock() {
#ifndef Q_OS_UNIX
        QSKIP("lock files of this kind are POSIX");
#else
        QString whyNot;
        const std::optional<Unprivileged> user = Unprivileged::other(&whyNot);
        if (!user)
            QSKIP(qPrintable(whyNot));
        QString next;
        {
            PtyPeer probe; // the number the next pty gets, once this one is closed again
            QVERIFY(probe.isValid());
            next = probe.slavePath();
        }
        const pid_t ended = fork();
        if (ended == 0)
            _exit(0);
        QVERIFY(ended > 0);
        QCOMPARE(waitpid(ended, nullptr, 0), ended);
        QString lockPath = QStringLiteral("/run/lock/LCK..") + next.mid(5).replace(u'/', u'_');
        QFile lock(lockPath);
        QVERIFY2(lock.open(QIODevice::WriteOnly | QIODevice::NewOnly),
                 qPrintable(lockPath + QStringLiteral(" is there already")));
        lock.write(QByteArray::number(ended) + "\nzr4620d\n");
        lock.close();
        // Owned by a third user, so that no fixture of this suite, root's included, takes
        // it for its own stale lock while tests run side by side.
        const passwd* daemon = getpwnam("daemon");
        if (!daemon ||
            chown(QFile::encodeName(lockPath).constData(), daemon->pw_uid, daemon->pw_gid) != 0) {
            QFile::remove(lockPath);
            QSKIP("no user 'daemon' to own the stale lock");
        }
        const auto removeLock = qScopeGuard([&] { QFile::remove(lockPath); });

        const std::optional<bool> clear = user->run([&] {
            PtyPeer peer;
            const bool ok = peer.isValid() && peer.slavePath() != next &&
                            lockFileOf(peer.slavePath()).isEmpty();
            if (!ok)
                std::fprintf(stderr, "took %s beside the lock on %s\n",
                             qPrintable(peer.slavePath()), qPrintable(next));
            return ok;
        });
        QVERIFY2(clear.has_value(), "the step could not run as that user");
        QVERIFY(*clear);
        QVERIFY2(QFileInfo::exists(lockPath), "another user's lock was removed");
#endif
    }
};

QTEST_GUILESS_MAIN(TstPortDiagnosis)
#include "tst_port_diagnosis.moc"
