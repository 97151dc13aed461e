// Port number to device: COMn on Windows, COMn links beside the program or /dev/ttyS<n-1>.
#include "serial/port_device_name.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Drives portDeviceName() with a port number, a directory and a platform value, and compares the
// device path it returns. The table in deviceName_data() feeds deviceName(), which builds the
// described COM entry in a fresh temporary directory for each row, so rows share no state.
// otherPortsIgnoreTheLink() instead lets links pile up in one directory, to show that a number
// matches only its own full name. The tests open no device, so the link targets need not exist.
class TstPortDeviceName : public QObject {
    Q_OBJECT
private slots:
    void deviceName_data() {
        QTest::addColumn<int>("platform");
        QTest::addColumn<int>("port");
        // What to put at <dir>/COM<port>: "" nothing, "file" a plain file,
        // anything else a symbolic link with that target.
        QTest::addColumn<QString>("entry");
        // "@" stands for the directory.
        QTest::addColumn<QString>("expected");

        // The platform is an argument, so the Windows rows run on a POSIX host too.
        const int posix = static_cast<int>(PortPlatform::Posix);
        const int windows = static_cast<int>(PortPlatform::Windows);
        QTest::newRow("windows COM4") << windows << 4 << ""
                                      << "COM4";
        QTest::newRow("windows ignores a COM4 link") << windows << 4 << "/dev/ttyUSB0"
                                                     << "COM4";
        QTest::newRow("windows COM16") << windows << 16 << ""
                                       << "COM16";
        // Without an entry the number drops by one, because ttyS counts from 0: COM1 gives ttyS0
        // and COM16 gives ttyS15.
        QTest::newRow("no entry, COM1 is ttyS0") << posix << 1 << ""
                                                 << "/dev/ttyS0";
        QTest::newRow("no entry, COM4 is ttyS3") << posix << 4 << ""
                                                 << "/dev/ttyS3";
        QTest::newRow("no entry, COM16 is ttyS15") << posix << 16 << ""
                                                   << "/dev/ttyS15";
        QTest::newRow("absolute link") << posix << 4 << "/dev/ttyUSB0"
                                       << "/dev/ttyUSB0";
        QTest::newRow("absolute link to by-id name")
            << posix << 2 << "/dev/serial/by-id/usb-gauge-if00"
            << "/dev/serial/by-id/usb-gauge-if00";
        QTest::newRow("relative link resolves against the program directory")
            << posix << 4 << "dev/ttyFAKE"
            << "@/dev/ttyFAKE";
        QTest::newRow("relative link with ..") << posix << 4 << "../gauge"
                                               << "@/../gauge";
        // An existence check that follows links reports false here, so a lookup built on one would
        // fall back to /dev/ttyS6.
        QTest::newRow("dangling link still names its target") << posix << 7 << "@/missing-device"
                                                              << "@/missing-device";
        QTest::newRow("plain entry is the device itself") << posix << 3 << "file"
                                                          << "@/COM3";
    }

    void deviceName() {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links in the table need a POSIX file system");
#endif
        QFETCH(int, platform);
        QFETCH(int, port);
        QFETCH(QString, entry);
        QFETCH(QString, expected);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Canonical form takes links out of the temporary path itself, so one spelling goes into
        // the target, the call and the expected value.
        const QString root = QDir(dir.path()).canonicalPath();
        const QString entryPath = QDir(root).filePath(QStringLiteral("COM%1").arg(port));
        if (entry == u"file") {
            QFile file(entryPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (!entry.isEmpty()) {
            QString target = entry;
            target.replace(u'@', root);
            // The target comes first, the link's name second. A relative target is stored as
            // written, which leaves the resolving to portDeviceName().
            QVERIFY(QFile::link(target, entryPath));
        }
        expected.replace(u'@', root);

        // Only the expected side is cleaned, so the result must come back clean: with root /tmp/x,
        // "@/../gauge" has to be /tmp/gauge.
        QCOMPARE(portDeviceName(port, root, static_cast<PortPlatform>(platform)),
                 QDir::cleanPath(expected));
    }

    void otherPortsIgnoreTheLink() {
#ifndef Q_OS_UNIX
        QSKIP("needs a POSIX file system");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB0"), QDir(dir.path()).filePath("COM4")));
        // COM14 must not pick up COM4, nor COM4 a link named COM40.
        QCOMPARE(portDeviceName(14, dir.path(), PortPlatform::Posix),
                 QStringLiteral("/dev/ttyS13"));
        // From here COM4 and COM40 exist side by side, and each number must find its own.
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyACM0"), QDir(dir.path()).filePath("COM40")));
        QCOMPARE(portDeviceName(4, dir.path(), PortPlatform::Posix),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(portDeviceName(40, dir.path(), PortPlatform::Posix),
                 QStringLiteral("/dev/ttyACM0"));
    }
};

QTEST_GUILESS_MAIN(TstPortDeviceName)
#include "tst_port_device_name.moc"
