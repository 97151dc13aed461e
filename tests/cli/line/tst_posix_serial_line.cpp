// The termios line on a pseudo-terminal: what the opening leaves of a port that another
// program set up (hardware and software flow control, which would hold every frame).
#include "cli/line/serial_line.h"

#include <QtTest>

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class TstPosixSerialLine : public QObject {
    Q_OBJECT

    int m_master = -1;
    std::string m_slave;

private slots:
    void init() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(m_master >= 0);
        QVERIFY(grantpt(m_master) == 0 && unlockpt(m_master) == 0);
        m_slave = ptsname(m_master);
    }
    void cleanup() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

    // A port left with RTS/CTS and XON/XOFF on (by minicom, say) is opened raw 8N1
    // without them.
    void openingClearsFlowControl() {
        const int fd = ::open(m_slave.c_str(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        termios tio{};
        QCOMPARE(tcgetattr(fd, &tio), 0);
        tio.c_cflag |= CRTSCTS | PARENB | CSTOPB;
        tio.c_iflag |= IXON | IXOFF;
        QCOMPARE(tcsetattr(fd, TCSANOW, &tio), 0);
        const std::unique_ptr<SerialLine> line = makeSystemSerialLine();
        QVERIFY(!line->open(m_slave, 9600));
        QCOMPARE(tcgetattr(fd, &tio), 0);
        ::close(fd);
        QCOMPARE(tio.c_cflag & CRTSCTS, tcflag_t(0));
        QCOMPARE(tio.c_cflag & (PARENB | CSTOPB), tcflag_t(0));
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        line->close();
    }
};

QTEST_GUILESS_MAIN(TstPosixSerialLine)
#include "tst_posix_serial_line.moc"
