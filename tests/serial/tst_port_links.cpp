// COMn links made and removed from the command line: what is accepted, what is refused
// and left untouched, and what --ports says each port stands for.
#include "serial/port_links.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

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
        QTest::newRow("empty target removes") << "COM4=" << true << 4 << "";
        QTest::newRow("lower case com") << "com2=/dev/ttyUSB0" << true << 2 << "/dev/ttyUSB0";
        QTest::newRow("last of the list") << "COM16=/dev/ttyACM0" << true << 16 << "/dev/ttyACM0";
        QTest::newRow("target with '='") << "COM1=/tmp/a=b" << true << 1 << "/tmp/a=b";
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
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB7"), link));

        target.replace(u'@', dir.path());
        const PortLinkResult result = applyPortMapping({4, target}, dir.path());
        QVERIFY(!result.ok);
        QVERIFY2(result.message.contains(says), qPrintable(result.message));
        QVERIFY2(result.message.contains("COM4 is unchanged"), qPrintable(result.message));
        QCOMPARE(QFileInfo(link).symLinkTarget(), QStringLiteral("/dev/ttyUSB7"));
    }

    void makesReplacesAndRemovesLinks() {
#ifndef Q_OS_UNIX
        QSKIP("character devices and links need a POSIX system");
#endif
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Made on first use, as the user's settings directory is.
        const QString settings = dir.filePath("config/zr4620d");
        const QString link = QDir(settings).filePath("COM4");

        PortLinkResult made = applyPortMapping({4, QStringLiteral("/dev/null")}, settings);
        QVERIFY2(made.ok, qPrintable(made.message));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(QFileInfo(link).symLinkTarget(), QStringLiteral("/dev/null"));
        QVERIFY(made.message.contains("COM4 -> /dev/null"));
        QVERIFY(describePort(4, settings).startsWith("COM4 -> /dev/null (link in "));

        // The name is kept as given (a /dev/serial/by-id/ link must not be resolved to
        // the ttyUSBn it points at today).
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir.filePath("stable-name")));
        made = applyPortMapping({4, dir.filePath("stable-name")}, settings);
        QVERIFY2(made.ok, qPrintable(made.message));
        QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath("stable-name"));

        const PortLinkResult removed = applyPortMapping({4, QString()}, settings);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
        QVERIFY(removed.message.contains("/dev/ttyS3"));
        QVERIFY(describePort(4, settings).startsWith("COM4 = /dev/ttyS3 (no link, the fallback"));
        // Removing what is not there is no error.
        QVERIFY(applyPortMapping({4, QString()}, settings).ok);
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
        for (const QString& target : {QStringLiteral("/dev/null"), QString()}) {
            const PortLinkResult result = applyPortMapping({4, target}, dir.path());
            QVERIFY(!result.ok);
            QVERIFY(result.message.contains("is not a link"));
            QVERIFY(!QFileInfo(entry.fileName()).isSymLink());
            QCOMPARE(QFileInfo(entry.fileName()).size(), 4);
        }
    }
};

QTEST_GUILESS_MAIN(TstPortLinks)
#include "tst_port_links.moc"
