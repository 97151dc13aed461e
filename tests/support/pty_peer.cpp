// Pseudo-terminal test peer: opens the pair, reads the slave's output, reports line settings.
#include "tests/support/pty_peer.h"

#include "tests/support/lock_files.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

#ifdef Q_OS_LINUX
int ptyPeerLinuxLineSpeed(int fd);
#endif

namespace {
constexpr int kLockedPtyTries = 32;
} // namespace

PtyPeer::PtyPeer(QObject* parent) : QObject(parent) {
#ifdef Q_OS_UNIX
    // A run killed on a pty leaves its lock (LCK..pts_N); a new pty that gets that number
    // would be refused to the tool. A lock of this user's is removed; one it cannot remove
    // (another user's) keeps that pty held, so that the next one gets another number.
    std::vector<int> held;
    for (int tries = 0; tries < kLockedPtyTries && m_master < 0; ++tries) {
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0)
            break;
        const char* name =
            (grantpt(master) == 0 && unlockpt(master) == 0) ? ptsname(master) : nullptr;
        if (!name) {
            ::close(master);
            break;
        }
        const QString slave = QString::fromLocal8Bit(name);
        if (!freeOfLeftLocks(slave)) {
            held.push_back(master);
            continue;
        }
        m_master = master;
        m_slavePath = slave;
    }
    for (const int fd : held)
        ::close(fd);
    if (m_master < 0)
        return;
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Not handed to the programs a test starts: a child holding a copy of the master
    // would keep the line up after closeMaster().
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_slave = ::open(QFile::encodeName(m_slavePath).constData(),
                     O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);

    // A fresh pty is in cooked mode with echo: bytes written to the master would come back
    // as if the code under test had sent them. Raw mode until someone opens the slave.
    termios attributes{};
    if (m_slave >= 0 && tcgetattr(m_slave, &attributes) == 0) {
        cfmakeraw(&attributes);
        tcsetattr(m_slave, TCSANOW, &attributes);
    }
    if (tcgetattr(m_master, &attributes) == 0) {
        cfmakeraw(&attributes);
        tcsetattr(m_master, TCSANOW, &attributes);
    }

    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPeer::drainMaster);
#endif
}

PtyPeer::~PtyPeer() {
    closeMaster();
}

bool PtyPeer::isValid() const {
    return m_master >= 0 && m_slave >= 0;
}

QString PtyPeer::slavePath() const {
    return isValid() ? m_slavePath : QString();
}

bool PtyPeer::linkAs(const QString& dir, const QString& name) const {
    if (!isValid())
        return false;
    const QString linkPath = QDir(dir).filePath(name);
    QFile::remove(linkPath);
    return QFile::link(m_slavePath, linkPath);
}

bool PtyPeer::write(const QByteArray& bytes) {
#ifdef Q_OS_UNIX
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Test blocks are tiny; a full pty queue means the other side stopped reading.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
#else
    Q_UNUSED(bytes);
    return false;
#endif
}

QByteArray PtyPeer::readAll(int timeoutMs, int atLeast) {
    if (m_received.size() < atLeast && m_master >= 0) {
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &PtyPeer::bytesArrived, &loop, [&] {
            if (m_received.size() >= atLeast)
                loop.quit();
        });
        bound.start(timeoutMs);
        loop.exec();
    }
    return std::exchange(m_received, QByteArray());
}

int PtyPeer::bytesWaiting() const {
#ifdef Q_OS_UNIX
    int n = 0;
    return m_master >= 0 && ::ioctl(m_master, FIONREAD, &n) == 0 ? n : -1;
#else
    return -1;
#endif
}

QString PtyPeer::lineSettings() const {
#ifdef Q_OS_UNIX
    termios attributes{};
    if (m_slave < 0 || tcgetattr(m_slave, &attributes) != 0)
        return {};

    long baud = -1;
#ifdef Q_OS_LINUX
    baud = ptyPeerLinuxLineSpeed(m_slave);
#else
    // Outside Linux speed_t is the rate itself.
    baud = static_cast<long>(cfgetospeed(&attributes));
#endif

    const tcflag_t c = attributes.c_cflag;
    QChar parity = u'N';
    if (c & PARENB) {
#ifdef CMSPAR
        if (c & CMSPAR)
            parity = (c & PARODD) ? u'M' : u'S';
        else
#endif
            parity = (c & PARODD) ? u'O' : u'E';
    }
    int dataBits = 8;
    switch (c & CSIZE) {
    case CS5:
        dataBits = 5;
        break;
    case CS6:
        dataBits = 6;
        break;
    case CS7:
        dataBits = 7;
        break;
    default:
        break;
    }
    const int stopBits = (c & CSTOPB) ? 2 : 1;
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(parity).arg(dataBits).arg(stopBits);
#else
    return {};
#endif
}

void PtyPeer::closeMaster() {
#ifdef Q_OS_UNIX
    delete m_notifier;
    m_notifier = nullptr;
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
#endif
    m_master = -1;
    m_slave = -1;
}

void PtyPeer::drainMaster() {
#ifdef Q_OS_UNIX
    bool gotAny = false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            m_received.append(chunk, n);
            gotAny = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        // EOF or EIO: the slave side is gone for good; stop watching instead of spinning.
        m_notifier->setEnabled(false);
        break;
    }
    if (gotAny)
        emit bytesArrived();
#endif
}
