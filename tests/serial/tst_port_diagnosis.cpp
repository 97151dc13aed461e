// The line on standard error when a port does not open: the reason told apart, the fix
// named, and the real serial layer reporting it for an absent and for a busy device.
#include "core/handler_gate.h"
#include "serial/port_diagnosis.h"
#include "serial/qt_serial_port.h"
#include "tests/support/pty_peer.h"

#include <QTemporaryDir>
#include <QtTest>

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

    void lineNamesPortDeviceReasonAndFix_data() {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("permission") << int(PortFailure::PermissionDenied)
                                    << QStringList{"sudo usermod -aG uucp \"$USER\"",
                                                   "usermod -aG uucp ann", "log in again"};
        QTest::newRow("no device") << int(PortFailure::NoDevice)
                                   << QStringList{"No such device", "--map COM4=", "--ports"};
        QTest::newRow("in use") << int(PortFailure::InUse) << QStringList{"in use or locked"};
    }
    void lineNamesPortDeviceReasonAndFix() {
        QFETCH(int, failure);
        QFETCH(QStringList, says);
        const QString line =
            portFailureLine(4, QStringLiteral("/dev/ttyUSB0"), PortFailure(failure),
                            QStringLiteral("System reason"), QStringLiteral("uucp"), "ann");
        QVERIFY2(line.startsWith("zr4620d: COM4 (/dev/ttyUSB0) did not open: System reason."),
                 qPrintable(line));
        QVERIFY(!line.contains(u'\n'));
        for (const QString& s : says)
            QVERIFY2(line.contains(s), qPrintable(line + " lacks " + s));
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
        QVERIFY2(lines[0].contains("in use or locked"), qPrintable(lines[0]));
        // Opening that works says nothing.
        first.setPortOpen(false);
        QVERIFY(second.setPortOpen(true));
        QCOMPARE(lines.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstPortDiagnosis)
#include "tst_port_diagnosis.moc"
