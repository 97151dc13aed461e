// The port-error line the command line prints: the advice fits the system the port is on.
#include "core/settings/port_failure.h"

#include <QtTest>

class TstPortFailure : public QObject {
    Q_OBJECT
private slots:
    void adviceFitsThePort_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("advice");
        QTest::addColumn<QString>("notAdvised");
        QTest::newRow("a link on Linux") << "/dev/ttyUSB0"
                                         << "zr4620d --map COM9="
                                         << "Device Manager";
        QTest::newRow("the port itself on Windows") << "\\\\.\\COM9"
                                                    << "Device Manager"
                                                    << "--map";
    }
    void adviceFitsThePort() {
        QFETCH(QString, device);
        QFETCH(QString, advice);
        QFETCH(QString, notAdvised);
        const QString line = QString::fromStdString(
            portFailureText("zr4620d-cli", 9, device.toStdString(), PortFailure::NoDevice,
                            "File not found", {}, {}));
        QVERIFY2(
            line.startsWith("zr4620d-cli: COM9 (" + device + ") did not open: File not found."),
            qPrintable(line));
        QVERIFY2(line.contains(advice), qPrintable(line));
        QVERIFY2(!line.contains(notAdvised), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TstPortFailure)
#include "tst_port_failure.moc"
