// One master per port, whichever programs meet on it: the window, the shell program and
// the simulator's --device, each as holder and as taker, over a real pseudo-terminal.
// The taker is refused with the holder's program and process, and leaves the holder's lock
// as it was; a lock whose process has ended is no holder. Root is bound like anyone.
#include "tests/support/lock_files.h"
#include "tests/support/peer_process.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
enum class Program { Window, Cli, Sim, DeadProcess, DescriptorOnly, None };

const char* programName(Program p) {
    switch (p) {
    case Program::Window:
        return "zr4620d";
    case Program::Cli:
        return "zr4620d-cli";
    case Program::Sim:
        return "zr4620d-sim";
    default:
        return "";
    }
}

// setpriv's words for running as nobody; empty when this is no root or there is no nobody.
QStringList asNobody() {
    if (::geteuid() != 0)
        return {};
    const passwd* pw = ::getpwnam("nobody");
    if (!pw || pw->pw_uid == 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        return {};
    return {"--reuid=" + QString::number(pw->pw_uid), "--regid=" + QString::number(pw->pw_gid),
            "--clear-groups"};
}

struct Outcome {
    int status = -1;
    QString err;
};
} // namespace

class TstPortOwnership : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir; // the window's copy, its comm.set and its COM4 link
    QString m_tool;      // the window program in m_dir
    PtyPeer* m_peer = nullptr;
    QProcess m_holder;
    int m_heldFd = -1; // the descriptor-only holder's
    QStringList m_nobody;

    QString slave() const { return m_peer->slavePath(); }

    // Runs program (as nobody where asked) in the settings directory.
    void startProgram(QProcess& process, Program p, bool nobody, const QStringList& args) {
        QString exe;
        switch (p) {
        case Program::Window:
            exe = m_tool;
            break;
        case Program::Cli:
            exe = QStringLiteral(ZR_CLI_PATH);
            break;
        default:
            exe = QStringLiteral(ZR_SIM_PATH);
            break;
        }
        process.setWorkingDirectory(m_dir.path());
        if (nobody)
            process.start("setpriv", m_nobody + QStringList{exe} + args);
        else
            process.start(exe, args);
    }

    QStringList holdingArgs(Program p) const {
        switch (p) {
        case Program::Window:
            return {"-platform", "offscreen"};
        case Program::Cli:
            // No reply comes: it waits on the port for the whole time-out.
            return {"--port", slave(),     "--baud", "19200", "--timeout",
                    "30000",  "--retries", "0",      "read"};
        default:
            return {"--device", slave(), "--quiet"};
        }
    }

    // The holder in place; the process number its lock file must name (0: none).
    qint64 hold(Program p, bool nobody) {
        if (p == Program::None)
            return 0;
        if (p == Program::DescriptorOnly) {
            // A program of another kind that locks the descriptor and writes no lock file.
            m_heldFd = ::open(QFile::encodeName(slave()).constData(), O_RDWR | O_NOCTTY);
            return m_heldFd >= 0 && ::flock(m_heldFd, LOCK_EX | LOCK_NB) == 0 ? 0 : -1;
        }
        if (p == Program::DeadProcess) {
            const pid_t ended = fork();
            if (ended == 0)
                _exit(0);
            waitpid(ended, nullptr, 0);
            QFile lock("/run/lock/LCK.." + slave().mid(5).replace(u'/', u'_'));
            if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                return -1;
            lock.write(QByteArray::number(ended) + "\nzr4620d-cli\n");
            lock.close();
            if (nobody) {
                const passwd* pw = ::getpwnam("nobody");
                if (!pw || ::chown(QFile::encodeName(lock.fileName()).constData(), pw->pw_uid,
                                   pw->pw_gid) != 0)
                    return -1;
            }
            return 0;
        }
        startProgram(m_holder, p, nobody, holdingArgs(p));
        if (!m_holder.waitForStarted(5000))
            return -1;
        const qint64 pid = m_holder.processId();
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && m_holder.state() == QProcess::Running) {
            if (lockHolderPid() == pid)
                return pid;
            QTest::qWait(20);
        }
        qWarning("%s", m_holder.readAllStandardError().constData());
        return -1;
    }

    qint64 lockHolderPid() const {
        const QString path = lockFileOf(slave());
        QFile lock(path);
        if (path.isEmpty() || !lock.open(QIODevice::ReadOnly))
            return 0;
        return lock.readLine().trimmed().toLongLong();
    }

    Outcome take(Program p, bool nobody) {
        QProcess taker;
        switch (p) {
        case Program::Window:
            startProgram(taker, p, nobody, {"--check-port"});
            break;
        case Program::Cli:
            startProgram(taker, p, nobody,
                         {"--port", slave(), "--baud", "19200", "--timeout", "100", "--retries",
                          "0", "read"});
            break;
        default:
            startProgram(taker, p, nobody, {"--device", slave(), "--quiet"});
            break;
        }
        Outcome outcome;
        if (!taker.waitForStarted(5000))
            return outcome;
        // A simulator that got the port serves it until told to stop.
        if (p == Program::Sim && !taker.waitForFinished(1500)) {
            outcome.status = lockHolderPid() == taker.processId() ? 0 : -2;
            stopWithSignal(taker, SIGTERM);
            return outcome;
        }
        if (taker.state() != QProcess::NotRunning && !taker.waitForFinished(20000)) {
            taker.kill();
            taker.waitForFinished();
            return outcome;
        }
        outcome.status = taker.exitCode();
        outcome.err = QString::fromLocal8Bit(taker.readAllStandardError());
        return outcome;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::setPermissions(m_dir.path(),
                                      QFile::permissions(m_dir.path()) | QFileDevice::ReadOther |
                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
        m_tool = m_dir.filePath("zr4620d");
        QVERIFY(QFile::copy(QStringLiteral(ZR_TOOL_PATH), m_tool));
        QFile commSet(m_dir.filePath("comm.set"));
        QVERIFY(commSet.open(QIODevice::WriteOnly));
        commSet.write("4,19200\r\n");
        commSet.close();
        QVERIFY(QFile::setPermissions(commSet.fileName(), QFile::permissions(commSet.fileName()) |
                                                              QFileDevice::ReadOther));
        m_nobody = asNobody();
    }

    void init() {
        m_peer = new PtyPeer(this);
        QVERIFY2(m_peer->isValid(), "a pseudo-terminal could not be opened");
        QVERIFY(m_peer->linkAs(m_dir.path(), "COM4"));
    }

    void cleanup() {
        const qint64 pid = m_holder.processId();
        stopWithSignal(m_holder, SIGTERM);
        if (pid > 0)
            removeLockLeftBy(slave(), pid);
        if (m_heldFd >= 0)
            ::close(m_heldFd);
        m_heldFd = -1;
        const QString lock = lockFileOf(slave());
        if (!lock.isEmpty())
            QFile::remove(lock);
        delete m_peer;
        m_peer = nullptr;
    }

    void holdersAndTakers_data() {
        QTest::addColumn<int>("holder");
        QTest::addColumn<bool>("holderIsNobody");
        QTest::addColumn<int>("taker");
        QTest::addColumn<bool>("takerIsNobody");
        QTest::addColumn<bool>("refused");
        const auto row = [](const char* name, Program holder, bool holderNobody, Program taker,
                            bool takerNobody, bool refused) {
            QTest::newRow(name) << int(holder) << holderNobody << int(taker) << takerNobody
                                << refused;
        };
        const bool root = ::geteuid() == 0;
        // As root these rows show that root passes none of the locks either.
        row("window holds, CLI takes", Program::Window, false, Program::Cli, false, true);
        row("window holds, simulator takes", Program::Window, false, Program::Sim, false, true);
        row("CLI holds, window takes", Program::Cli, false, Program::Window, false, true);
        row("CLI holds, CLI takes", Program::Cli, false, Program::Cli, false, true);
        row("CLI holds, simulator takes", Program::Cli, false, Program::Sim, false, true);
        row("simulator holds, window takes", Program::Sim, false, Program::Window, false, true);
        row("simulator holds, CLI takes", Program::Sim, false, Program::Cli, false, true);
        row("a descriptor lock without a lock file, CLI takes", Program::DescriptorOnly, false,
            Program::Cli, false, true);
        row("a descriptor lock without a lock file, window takes", Program::DescriptorOnly, false,
            Program::Window, false, true);
        row("a descriptor lock without a lock file, simulator takes", Program::DescriptorOnly,
            false, Program::Sim, false, true);
        row("stale lock of an ended process, CLI takes", Program::DeadProcess, false, Program::Cli,
            false, false);
        row("stale lock of an ended process, window takes", Program::DeadProcess, false,
            Program::Window, false, false);
        row("stale lock of an ended process, simulator takes", Program::DeadProcess, false,
            Program::Sim, false, false);
        row("free port, window takes", Program::None, false, Program::Window, false, false);
        if (root) {
            row("another user's CLI holds, root's window takes", Program::Cli, true,
                Program::Window, false, true);
            row("another user's window holds, root's CLI takes", Program::Window, true,
                Program::Cli, false, true);
            row("root's window holds, another user's CLI takes", Program::Window, false,
                Program::Cli, true, true);
            row("another user's stale lock, root's CLI removes it", Program::DeadProcess, true,
                Program::Cli, false, false);
        }
    }
    void holdersAndTakers() {
        QFETCH(int, holder);
        QFETCH(bool, holderIsNobody);
        QFETCH(int, taker);
        QFETCH(bool, takerIsNobody);
        QFETCH(bool, refused);
        if ((holderIsNobody || takerIsNobody) && m_nobody.isEmpty())
            QSKIP("needs root, setpriv and the user nobody");
        if (holderIsNobody || takerIsNobody) {
            const passwd* pw = ::getpwnam("nobody");
            QVERIFY(pw &&
                    ::chown(QFile::encodeName(slave()).constData(), pw->pw_uid, pw->pw_gid) == 0);
        }
        const Program from = Program(holder);
        const Program to = Program(taker);
        const qint64 pid = hold(from, holderIsNobody);
        QVERIFY2(pid >= 0, "the holder did not take the port");

        const Outcome outcome = take(to, takerIsNobody);
        if (!refused) {
            QVERIFY2(outcome.status == 0 || (to == Program::Cli && outcome.status == 1),
                     qPrintable(QString("status %1: %2").arg(outcome.status).arg(outcome.err)));
            QVERIFY2(!outcome.err.contains("did not open"), qPrintable(outcome.err));
            if (from == Program::DeadProcess)
                QVERIFY2(lockFileOf(slave()).isEmpty(), "the stale lock is still there");
            return;
        }
        const int portFailure = to == Program::Window ? 1 : to == Program::Cli ? 3 : 1;
        QVERIFY2(outcome.status == portFailure,
                 qPrintable(QString("status %1: %2").arg(outcome.status).arg(outcome.err)));
        if (pid > 0)
            QVERIFY2(
                outcome.err.contains(
                    QStringLiteral("in use by %1 (process %2)").arg(programName(from)).arg(pid)),
                qPrintable(outcome.err));
        else
            QVERIFY2(outcome.err.contains("in use"), qPrintable(outcome.err));
        // The refused one took nothing from the holder.
        if (pid > 0) {
            QCOMPARE(m_holder.state(), QProcess::Running);
            QCOMPARE(lockHolderPid(), pid);
        } else {
            QVERIFY2(lockFileOf(slave()).isEmpty(), "the refused one left its lock file");
        }
    }

    // A holder that ends as told removes its lock: the next one needs no stale-lock rule.
    void holderEndingRemovesItsLock_data() {
        QTest::addColumn<int>("holder");
        QTest::newRow("window") << int(Program::Window);
        QTest::newRow("CLI") << int(Program::Cli);
        QTest::newRow("simulator") << int(Program::Sim);
    }
    void holderEndingRemovesItsLock() {
        QFETCH(int, holder);
        QVERIFY(hold(Program(holder), false) > 0);
        QVERIFY(stopWithSignal(m_holder, SIGTERM));
        QVERIFY2(lockFileOf(slave()).isEmpty(), qPrintable(lockFileOf(slave())));
    }
};

QTEST_GUILESS_MAIN(TstPortOwnership)
#include "tst_port_ownership.moc"
