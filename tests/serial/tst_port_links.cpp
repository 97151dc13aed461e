// COMn links made and removed from the command line: what is accepted, what is refused
// and left untouched, and what --ports says each port stands for.
#include "serial/port_links.h"
#include "tests/support/pty_peer.h"
#include "tests/support/unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

// Checks parsePortMapping(), which turns text such as "COM4=target" into a port and a target,
// applyPortMapping(), which makes, replaces or removes the link in a directory, and
// describePort(), which words the current state. Parsing is tested alone; the other tests hand
// applyPortMapping() a ready pair of port and target. They work in temporary directories of their
// own and judge both the returned result and what is on disk afterwards. Where a target must pass
// as a serial device, a PtyPeer supplies the path of its pseudo-terminal.
class TstPortLinks : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("target");
        QTest::newRow("by-id name") << "COM4=/dev/serial/by-id/usb-FTDI-if00-port0" << true << 4
                                    << "/dev/serial/by-id/usb-FTDI-if00-port0";
        // An empty target is a valid parse, not an error: applyPortMapping() takes it as the
        // request to remove the link.
        QTest::newRow("empty target removes") << "COM4=" << true << 4 << "";
        QTest::newRow("lower case com") << "com2=/dev/ttyUSB0" << true << 2 << "/dev/ttyUSB0";
        QTest::newRow("last of the list") << "COM16=/dev/ttyACM0" << true << 16 << "/dev/ttyACM0";
        // The first '=' ends the port name and later ones belong to the target, so this text gives
        // port 1 and "/tmp/a=b".
        QTest::newRow("target with '='") << "COM1=/tmp/a=b" << true << 1 << "/tmp/a=b";
        // Ports run from 1 to 16, and this row and the next sit just outside. The 0 and "" in
        // rejected rows are fillers that parse() does not compare.
        QTest::newRow("COM0 is not in the list") << "COM0=/dev/ttyUSB0" << false << 0 << "";
        QTest::newRow("COM17 is not in the list") << "COM17=/dev/ttyUSB0" << false << 0 << "";
        QTest::newRow("no '='") << "COM4" << false << 0 << "";
        QTest::newRow("no number") << "COM=/dev/ttyUSB0" << false << 0 << "";
        QTest::newRow("not a COM name") << "tty4=/dev/ttyUSB0" << false << 0 << "";
        QTest::newRow("leading blank") << " COM4=/dev/ttyUSB0" << false << 0 << "";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto mapping = parsePortMapping(text);
        QCOMPARE(mapping.has_value(), valid);
        // QCOMPARE leaves the test when it fails, so the optional surely holds a value when it is
        // dereferenced below.
        if (valid) {
            QFETCH(int, port);
            QFETCH(QString, target);
            QCOMPARE(mapping->port, port);
            QCOMPARE(mapping->target, target);
        }
    }

    // A target the tool could never open as a serial port is refused before anything is
    // touched: an old link stays exactly as it was.
    void refusedTargetsChangeNothing_data() {
        QTest::addColumn<QString>("target"); // "@" stands for the test directory
        QTest::addColumn<QString>("says");
        QTest::newRow("regular file") << "@/plain.txt"
                                      << "is not a serial device";
        QTest::newRow("directory") << "@"
                                   << "is not a serial device";
        QTest::newRow("missing device") << "/dev/serial/by-id/no-such-adapter"
                                        << "does not exist";
        // Character devices, but no terminals: tcgetattr() is refused.
        QTest::newRow("/dev/null") << "/dev/null"
                                   << "is not a serial device (Inappropriate ioctl for device)";
        QTest::newRow("/dev/zero") << "/dev/zero"
                                   << "is not a serial device (Inappropriate ioctl for device)";
        // With a controlling terminal this path behaves as a real terminal, and without one it
        // cannot be opened. The expected words must be the same in both cases, so they cannot rest
        // on tcgetattr() alone.
        QTest::newRow("/dev/tty, whichever terminal runs the tool")
            << "/dev/tty"
            << "stand-in for this process's terminal";
    }
    void refusedTargetsChangeNothing() {
#ifndef Q_OS_UNIX
        QSKIP("character devices and links need a POSIX system");
#endif
        QFETCH(QString, target);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile plain(dir.filePath("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString link = dir.filePath("COM4");
        // The old link's target need not exist, since only the stored path is compared at the end.
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB7"), link));

        target.replace(u'@', dir.path());
        const PortLinkResult result = applyPortMapping({4, target}, dir.path());
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(says), qPrintable(result.message));
        QVERIFY2(result.message.contains("COM4 is unchanged"), qPrintable(result.message));
        // The message only claims that nothing changed; reading the link back proves it.
        QCOMPARE(QFileInfo(link).symLinkTarget(), QStringLiteral("/dev/ttyUSB7"));
    }

    void makesReplacesAndRemovesLinks() {
#ifndef Q_OS_UNIX
        QSKIP("character devices and links need a POSIX system");
#endif
        // A pseudo-terminal answers tcgetattr() as a serial line does, so it passes the device
        // check without hardware. The peer stays in scope for the whole test because its path goes
        // away when it closes.
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        const QString device = peer.slavePath();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Made on first use, as the user's settings directory is.
        const QString settings = dir.filePath("config/zr4620d");
        // This only joins names. Neither "config" nor the directory below it exists until the
        // first applyPortMapping() call.
        const QString link = QDir(settings).filePath("COM4");

        PortLinkResult made = applyPortMapping({4, device}, settings);
        QVERIFY2(made.ok, qPrintable(made.message));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), device);
        QVERIFY(made.message.contains("COM4 -> " + device));
        QVERIFY(describePort(4, settings).startsWith("COM4 -> " + device + " (link in "));

        // The name is kept as given (a /dev/serial/by-id/ link must not be resolved to
        // the ttyUSBn it points at today).
        QVERIFY(QFile::link(device, dir.filePath("stable-name")));
        // This replaces the existing link with no removal in between. The new target is itself a
        // link, and symLinkTarget() reads one level, so a resolved name would show up as the
        // device path.
        made = applyPortMapping({4, dir.filePath("stable-name")}, settings);
        QVERIFY2(made.ok, qPrintable(made.message));
        QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath("stable-name"));

        const PortLinkResult removed = applyPortMapping({4, QString()}, settings);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        // Both checks are needed: exists() follows a link and is false for a dangling one, while
        // isSymLink() looks at the entry itself.
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        // With the link gone, COM4 falls back to the number less one, ttyS3.
        QVERIFY(removed.message.contains("/dev/ttyS3"));
        QVERIFY(describePort(4, settings).startsWith("COM4 = /dev/ttyS3 (no link, the fallback"));
        // Removing what is not there is no error.
        QVERIFY(applyPortMapping({4, QString()}, settings).ok);
    }

    // The usual case after unplugging: the link points at nothing, and COM4= removes it.
    void removesADanglingLink() {
#ifndef Q_OS_UNIX
        QSKIP("links need a POSIX system");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString link = dir.filePath("COM4");
        // The target is never created, so code that asked whether the link "exists" before
        // removing it would find nothing to do.
        QVERIFY(QFile::link(dir.filePath("unplugged"), link));
        const PortLinkResult removed = applyPortMapping({4, QString()}, dir.path());
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QVERIFY2(removed.message.startsWith("Removed " + link), qPrintable(removed.message));
        QVERIFY(!QFileInfo(link).isSymLink());
    }

    // A directory that cannot be made or a link that cannot be removed: the path and the
    // system's reason.
    void failuresNameThePathAndTheReason() {
#ifndef Q_OS_UNIX
        QSKIP("links need a POSIX system");
#else
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile plain(dir.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // A regular file stands where a parent directory is needed, so creating the path fails
        // with ENOTDIR. The device is a valid one, which leaves the directory as the only cause of
        // failure.
        const PortLinkResult made =
            applyPortMapping({4, peer.slavePath()}, dir.filePath("plain/zr4620d"));
        QVERIFY(!made.ok);
        QCOMPARE(made.message, QStringLiteral("Cannot create %1: %2.")
                                   .arg(dir.filePath("plain/zr4620d"),
                                        QString::fromLocal8Bit(std::strerror(ENOTDIR))));

        QString whyNot;
        const std::optional<Unprivileged> user = Unprivileged::find(&whyNot);
        if (!user)
            QSKIP(qPrintable(whyNot));
        // A settings directory that user may read but not write.
        QVERIFY(QFile::link(dir.filePath("unplugged"), dir.filePath("COM4")));
        // Removing a link takes write permission on its directory, not on the link, so the
        // directory's permissions are the ones changed. The old ones are kept for the guard below.
        const QFileDevice::Permissions open = QFile::permissions(dir.path());
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                      QFileDevice::ReadOther |
                                                      QFileDevice::ExeOther));
        // The guard runs on every way out, a failed check included, and before dir is destroyed,
        // so the temporary directory is writable again when its contents are deleted.
        const auto reopen = qScopeGuard([&] { QFile::setPermissions(dir.path(), open); });
        const QString expected =
            QStringLiteral("Cannot remove %1: %2.")
                .arg(dir.filePath("COM4"), QString::fromLocal8Bit(std::strerror(EACCES)));
        // The result has two layers: no value means the step did not run as that user, while false
        // means it ran and the removal or its message was wrong.
        const std::optional<bool> said = user->run([&] {
            const PortLinkResult removed = applyPortMapping({4, QString()}, dir.path());
            if (removed.ok || removed.message != expected) {
                std::fprintf(stderr, "%s\n", qPrintable(removed.message));
                return false;
            }
            return true;
        });
        QVERIFY2(said.has_value(), "the step could not run as that user");
        QVERIFY(*said);
        // The link dangles, so isSymLink() is the check that can tell it is still there.
        QVERIFY(QFileInfo(dir.filePath("COM4")).isSymLink());
#endif
    }

    void leavesAnEntryThatIsNoLinkAlone() {
#ifndef Q_OS_UNIX
        QSKIP("character devices and links need a POSIX system");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile entry(dir.filePath("COM4"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("keep");
        entry.close();
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        // Both requests must be refused, replacing and removing. The first target is a valid
        // device, so the refusal can only come from the entry already in place.
        for (const QString& target : {peer.slavePath(), QString()}) {
            const PortLinkResult result = applyPortMapping({4, target}, dir.path());
            QVERIFY(!result.ok);
            QVERIFY(result.message.contains("is not a link"));
            QVERIFY(!QFileInfo(entry.fileName()).isSymLink());
            // "keep" is 4 bytes, so a file that was emptied or replaced by an empty one would show
            // here.
            QCOMPARE(QFileInfo(entry.fileName()).size(), 4);
        }
    }
};

QTEST_GUILESS_MAIN(TstPortLinks)
#include "tst_port_links.moc"
