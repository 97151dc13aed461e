// The port-failure line every program prints: from the facts of one failed opening, the
// reason at its head and the advice that fits the port, the user and the program.
#include "core/settings/port_failure.h"

#include <QtTest>

namespace {
struct Case {
    PortFailureSubject subject;
    PortFailureFacts facts;
};

PortFailureSubject cli(int port, const char* device, PortPlatform platform = PortPlatform::Posix) {
    PortFailureSubject s;
    s.program = "zr4620d-cli";
    s.command = "zr4620d";
    s.port = port;
    s.device = device;
    s.user = "ann";
    s.platform = platform;
    return s;
}

PortFailureFacts facts(PortFailure failure, const char* reason) {
    PortFailureFacts f;
    f.failure = failure;
    f.reason = reason;
    return f;
}
} // namespace
Q_DECLARE_METATYPE(Case)

class TstPortFailure : public QObject {
    Q_OBJECT
private slots:
    // Each row: the facts, the head of the line (or the part of it that the row is about), what the
    // advice says and what it must not say.
    void line_data() {
        QTest::addColumn<Case>("input");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("notSaid");
        const auto row = [](const char* name, Case c, const char* head, const char* says,
                            const char* notSaid) {
            QTest::newRow(name) << c << QString(head) << QString(says) << QString(notSaid);
        };
        row("absent COMn on Linux: map it",
            {cli(9, "/dev/ttyUSB0"), facts(PortFailure::NoDevice, "No such file or directory")},
            "zr4620d-cli: COM9 (/dev/ttyUSB0) did not open: No such file or directory.",
            "point COM9 at it with  zr4620d --map COM9=/dev/serial/by-id/...  (zr4620d --ports "
            "lists the ports)",
            "Device Manager");
        row("absent COMn on Windows: the Device Manager, nothing the zip lacks",
            {cli(9, "\\\\.\\COM9", PortPlatform::Windows),
             facts(PortFailure::NoDevice, "The system cannot find the file specified")},
            "zr4620d-cli: COM9 (\\\\.\\COM9) did not open: The system cannot find the file "
            "specified.",
            "Device Manager (Ports (COM & LPT))", "zr4620d --");
        row("absent device path on Windows",
            {cli(0, "\\\\.\\COM77x", PortPlatform::Windows),
             facts(PortFailure::NoDevice, "The system cannot find the file specified")},
            "zr4620d-cli: \\\\.\\COM77x did not open:", "Device Manager", "--ports");
        row("absent device path on Linux",
            {cli(0, "/dev/ttyUSB7"), facts(PortFailure::NoDevice, "No such file or directory")},
            "zr4620d-cli: /dev/ttyUSB7 did not open: No such file or directory.",
            "check the device's name (zr4620d --ports lists the ports)", "--map");
        Case group{cli(4, "/dev/ttyUSB0"),
                   facts(PortFailure::PermissionDenied, "Permission denied")};
        addDeviceAccess(group.facts, 0660, 0, "uucp");
        row("the device's group may use it: join that group", group,
            "zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: Permission denied.",
            "join the uucp group with  sudo usermod -aG uucp \"$USER\"  (as root:  usermod -aG "
            "uucp ann), then log in again.",
            "dialout");
        Case rootOnly = group;
        addDeviceAccess(rootOnly.facts, 0600, 0, "root");
        row("crw------- root: only root, no group to join", rootOnly,
            "zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: Permission denied.",
            "Only root can open it (owner root, no access for any group)", "usermod");
        Case readOnly = group;
        addDeviceAccess(readOnly.facts, 0604, 0, "root");
        row("readable by others, not writable: Debian's serial group", readOnly,
            "did not open: Permission denied.", "join the dialout group", "Only root");
        Case groupWrites = group;
        addDeviceAccess(groupWrites.facts, 0620, 0, "tty");
        row("group may only write: not that group", groupWrites, "did not open",
            "join the dialout group", "the tty group");
        Case usersOwn = group;
        addDeviceAccess(usersOwn.facts, 0600, 1000, "ann");
        row("a user's own 0600 device is no root-only one", usersOwn, "did not open",
            "join the dialout group", "Only root");
        Case noUser = group;
        noUser.subject.user.clear();
        row("no user name known", noUser, "did not open", "usermod -aG uucp USERNAME", "ann");

        Case held{cli(4, "/dev/ttyUSB0"), facts(PortFailure::InUse, "")};
        held.facts.holder = {4321, "zr4620d"};
        row("held by the window: program and process", held,
            "zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: in use by zr4620d (process 4321).",
            "One program at a time drives the port: close that program, or wait until it ends",
            "in use or locked");
        Case heldUnnamed = held;
        heldUnnamed.facts.holder = {77, ""};
        row("held by a process that does not say its name", heldUnnamed,
            "did not open: in use by another program (process 77).", "close that program", "()");
        Case locked{cli(4, "/dev/ttyUSB0"), facts(PortFailure::InUse, "Device or resource busy")};
        row("locked, holder unknown: the system's reason", locked,
            "zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: Device or resource busy.",
            "in use or locked by another program", "process");
        Case stale = held;
        stale.facts.staleLock = "/run/lock/LCK..ttyUSB0";
        stale.facts.stalePid = 999;
        row("a dead process's lock this user cannot remove", stale,
            "did not open: its lock file cannot be taken over.",
            "The lock file /run/lock/LCK..ttyUSB0 was left by process 999, which has ended, and "
            "this user cannot remove it: remove it as root (rm /run/lock/LCK..ttyUSB0).",
            "4321");
        row("a folder given as the port on Windows",
            {cli(0, "C:\\windows", PortPlatform::Windows),
             facts(PortFailure::NotASerialPort, "it is a folder")},
            "zr4620d-cli: C:\\windows did not open: it is a folder.",
            "It is not a serial port: give COMn (the Device Manager", "in use");
        row("NUL on Windows",
            {cli(0, "NUL", PortPlatform::Windows),
             facts(PortFailure::NotASerialPort, "it is not a serial port")},
            "zr4620d-cli: NUL did not open: it is not a serial port.", "give COMn", "baud");
        row("/dev/null on Linux",
            {cli(0, "/dev/null"),
             facts(PortFailure::NotASerialPort, "Inappropriate ioctl for device")},
            "zr4620d-cli: /dev/null did not open: Inappropriate ioctl for device.",
            "give COMn or a serial device such as /dev/ttyUSB0 (zr4620d --ports", "in use");
        row("no reason known", {cli(4, "/dev/ttyUSB0"), facts(PortFailure::Other, "")},
            "zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: unknown error.", "", "  ");
        Case window{cli(4, "/dev/ttyUSB0"), facts(PortFailure::NoDevice, "No such file")};
        window.subject.program = "zr4620d";
        window.subject.command = "build/bin/zr4620d";
        row("the window program started from a build tree names itself so", window,
            "zr4620d: COM4 (/dev/ttyUSB0) did not open: No such file.",
            "with  build/bin/zr4620d --map COM4=/dev/serial/by-id/...  (build/bin/zr4620d "
            "--ports lists",
            " zr4620d --");
    }
    void line() {
        QFETCH(Case, input);
        QFETCH(QString, head);
        QFETCH(QString, says);
        QFETCH(QString, notSaid);
        const QString line = QString::fromStdString(portFailureText(input.subject, input.facts));
        // The head, with the program first: a part of it where the row names only a part.
        QVERIFY2(line.startsWith(QString::fromStdString(input.subject.program) + ": "),
                 qPrintable(line));
        QVERIFY2(line.contains(head), qPrintable(line));
        QVERIFY2(line.contains(says), qPrintable(line));
        QVERIFY2(!line.contains(notSaid), qPrintable(line));
        QVERIFY(!line.contains(u'\n'));
    }

    // The window translates every piece before the facts go in: a translation that marks
    // its texts shows each piece passed through it, the facts themselves untouched.
    void everyPieceGoesThroughTheTranslation() {
        Case c{cli(4, "/dev/ttyUSB0"), facts(PortFailure::InUse, "")};
        c.facts.holder = {12, "zr4620d-sim"};
        const std::string line = portFailureText(
            c.subject, c.facts, [](const char* text) { return "<" + std::string(text) + ">"; });
        QCOMPARE(QString::fromStdString(line),
                 QStringLiteral("<zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: <in use by "
                                "zr4620d-sim (process 12)>.> <One program at a time drives the "
                                "port: close that program, or wait until it ends, and try "
                                "again.>"));
    }

    // A lock that refuses the port becomes the facts of the line.
    void lockOutcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("says");
        QTest::newRow("free: no failure") << int(PortLockStatus::Free) << false << "";
        QTest::newRow("held: the holder")
            << int(PortLockStatus::Held) << true << "in use by zr4620d (process 321)";
        QTest::newRow("stale, not removable: the lock file")
            << int(PortLockStatus::Stale) << true
            << "The lock file /run/lock/LCK..pts_9 was left by process 321";
        QTest::newRow("no lock file can be made: refused with the reason")
            << int(PortLockStatus::Failed) << true
            << "cannot make the lock file /run/lock/LCK..pts_9 (Permission denied)";
    }
    void lockOutcomes() {
        QFETCH(int, status);
        QFETCH(bool, refused);
        QFETCH(QString, says);
        PortLockResult lock;
        lock.status = PortLockStatus(status);
        lock.holder = {321, "zr4620d"};
        lock.lockFile = "/run/lock/LCK..pts_9";
        lock.error = EACCES;
        const std::optional<PortFailureFacts> f = lockFailureFacts(lock);
        QCOMPARE(f.has_value(), refused);
        if (!f)
            return;
        const QString line = QString::fromStdString(portFailureText(cli(0, "/dev/pts/9"), *f));
        QVERIFY2(line.contains(says), qPrintable(line));
    }

    // A lock file that names no live process: its own reason and advice, never "unknown
    // error" nor an rm that cannot remove it.
    void lockFilesNamingNobody_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("advice");
        QTest::newRow("no process number yet")
            << int(LockFileState::Unwritten)
            << "its lock file /run/lock/LCK..pts_9 names no process yet"
            << "try again in a few seconds";
        QTest::newRow("flock-held, naming nobody")
            << int(LockFileState::Flocked)
            << "its lock file /run/lock/LCK..pts_9 is held by a process it does not name"
            << "lslocks shows which";
        QTest::newRow("a symbolic link")
            << int(LockFileState::Link)
            << "its lock file /run/lock/LCK..pts_9 is a symbolic link, which is not followed"
            << "remove the link (rm /run/lock/LCK..pts_9";
        QTest::newRow("unreadable")
            << int(LockFileState::Unreadable)
            << "its lock file /run/lock/LCK..pts_9 cannot be read by this user"
            << "(cat /run/lock/LCK..pts_9)";
        QTest::newRow("a directory")
            << int(LockFileState::Directory)
            << "a directory stands where its lock file /run/lock/LCK..pts_9 goes"
            << "(rm -r /run/lock/LCK..pts_9";
    }
    void lockFilesNamingNobody() {
        QFETCH(int, state);
        QFETCH(QString, reason);
        QFETCH(QString, advice);
        PortLockResult lock;
        lock.status = PortLockStatus::Held;
        lock.state = LockFileState(state);
        lock.lockFile = "/run/lock/LCK..pts_9";
        const std::optional<PortFailureFacts> f = lockFailureFacts(lock);
        QVERIFY(f.has_value());
        const QString line = QString::fromStdString(portFailureText(cli(0, "/dev/pts/9"), *f));
        QVERIFY2(line.contains("did not open: " + reason + ". "), qPrintable(line));
        QVERIFY2(line.contains(advice), qPrintable(line));
        QVERIFY2(!line.contains("unknown error") && !line.contains("close that program (or its"),
                 qPrintable(line));
    }

    void siblingCommand_data() {
        QTest::addColumn<QString>("argv0");
        QTest::addColumn<QString>("command");
        QTest::newRow("found on the PATH") << "zr4620d-cli"
                                           << "zr4620d";
        QTest::newRow("a build tree, relative") << "build/bin/zr4620d-cli"
                                                << "build/bin/zr4620d";
        QTest::newRow("absolute") << "/opt/zr/bin/zr4620d-cli"
                                  << "/opt/zr/bin/zr4620d";
        QTest::newRow("from the current directory") << "./zr4620d-cli"
                                                    << "./zr4620d";
        QTest::newRow("Windows separators") << "C:\\zr\\zr4620d-cli.exe"
                                            << "C:\\zr\\zr4620d";
    }
    void siblingCommand() {
        QFETCH(QString, argv0);
        QFETCH(QString, command);
        QCOMPARE(QString::fromStdString(::siblingCommand(argv0.toStdString(), "zr4620d")), command);
    }

    void fillArguments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("filled");
        QTest::newRow("in order") << "%1 and %2" << QStringList{"a", "b"} << "a and b";
        QTest::newRow("repeated, out of order") << "%2%1%2" << QStringList{"a", "b"} << "bab";
        QTest::newRow("an argument holding %1 stays") << "%1!" << QStringList{"%1"} << "%1!";
        QTest::newRow("a missing argument stays a marker") << "%3" << QStringList{"a"} << "%3";
        QTest::newRow("a lone percent") << "100% of %1" << QStringList{"it"} << "100% of it";
    }
    void fillArguments() {
        QFETCH(QString, text);
        QFETCH(QStringList, args);
        QFETCH(QString, filled);
        std::vector<std::string> a;
        for (const QString& s : args)
            a.push_back(s.toStdString());
        QCOMPARE(QString::fromStdString(fillTextArguments(text.toStdString(), a)), filled);
    }
};

QTEST_GUILESS_MAIN(TstPortFailure)
#include "tst_port_failure.moc"
