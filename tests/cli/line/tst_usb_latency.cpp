// The latency timer hint on a fake sysfs tree: only an adapter whose timer is above 1 ms
// gets it, named by the file to change, whatever name the device was given by.
#include "cli/line/usb_latency.h"

#include <QtTest>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

class TstUsbLatency : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    fs::path m_root;

    fs::path sys() const { return m_root / "sys"; }
    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

private slots:
    // ttyUSB0: FTDI at 16 ms; ttyUSB1: already 1 ms; ttyUSB2: a driver without the file;
    // ttyUSB3: only the tty's own device link (no usb-serial bus listing); each with its
    // /dev entry, and a by-id link to ttyUSB0 as udev makes it.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_root = fs::path(m_dir.path().toStdString());
        write(sys() / "bus/usb-serial/devices/ttyUSB0/latency_timer", "16\n");
        write(sys() / "bus/usb-serial/devices/ttyUSB1/latency_timer", "1\n");
        fs::create_directories(sys() / "bus/usb-serial/devices/ttyUSB2");
        write(sys() / "devices/usb1/1-1/1-1:1.0/ttyUSB3/latency_timer", "8\n");
        fs::create_directories(sys() / "class/tty/ttyUSB3");
        fs::create_symlink("../../../devices/usb1/1-1/1-1:1.0/ttyUSB3",
                           sys() / "class/tty/ttyUSB3/device");
        for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB3"})
            write(m_root / "dev" / name, "");
        fs::create_directories(m_root / "dev/serial/by-id");
        fs::create_symlink("../../ttyUSB0",
                           m_root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0");
    }

    void hint_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("timer"); // the file the hint names; empty: no hint
        QTest::addColumn<int>("ms");
        QTest::newRow("FTDI at 16 ms") << "dev/ttyUSB0"
                                       << "bus/usb-serial/devices/ttyUSB0" << 16;
        QTest::newRow("already at 1 ms") << "dev/ttyUSB1"
                                         << "" << 0;
        QTest::newRow("a pty has no timer") << "/dev/pts/3"
                                            << "" << 0;
        QTest::newRow("a by-id name leads to its tty")
            << "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0"
            << "bus/usb-serial/devices/ttyUSB0" << 16;
        QTest::newRow("a driver without the file") << "dev/ttyUSB2"
                                                   << "" << 0;
        QTest::newRow("through the tty's device link") << "dev/ttyUSB3"
                                                       << "class/tty/ttyUSB3/device" << 8;
    }
    void hint() {
        QFETCH(QString, device);
        QFETCH(QString, timer);
        QFETCH(int, ms);
        const fs::path given =
            device.startsWith('/') ? fs::path(device.toStdString()) : m_root / device.toStdString();
        const std::string hint = usbLatencyHint(sys(), given);
        if (timer.isEmpty()) {
            QVERIFY2(hint.empty(), hint.c_str());
            return;
        }
        const std::string file = (sys() / timer.toStdString() / "latency_timer").string();
        QCOMPARE(QString::fromStdString(hint),
                 QString::fromStdString("the USB adapter of " + given.string() +
                                        " holds received bytes for " + std::to_string(ms) +
                                        " ms before passing them on (its latency timer); for "
                                        "quicker replies set it to 1 ms as root: echo 1 | sudo "
                                        "tee " +
                                        file));
    }
};

QTEST_GUILESS_MAIN(TstUsbLatency)
#include "tst_usb_latency.moc"
