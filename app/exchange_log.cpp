#include "app/exchange_log.h"

#include <QCoreApplication>

#include "serial/error_line.h"

#include <QDateTime>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}
} // namespace

ExchangeLogFile::ExchangeLogFile(const QString& path) : m_path(path) {
#ifdef Q_OS_UNIX
    // Without O_NONBLOCK a FIFO that nobody reads would hold start-up for ever; with it the
    // open fails at once (ENXIO) and is told. Writes block again once the file is open.
    m_fd = ::open(QFile::encodeName(path).constData(),
                  O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot open the log %1: %2; logging stopped"),
             errno == ENXIO
                 ? QCoreApplication::translate("ExchangeLog", "a FIFO that no program reads")
                 : systemReason(errno));
        return;
    }
    struct stat st {};
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) < 0 || ::fstat(m_fd, &st) != 0) {
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot open the log %1: %2; logging stopped"),
             systemReason(errno));
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot open the log %1: %2; logging stopped"),
             systemReason(EISDIR));
        return;
    }
    // Other tools may log to the same file: each line, and the look for an empty file
    // that wants the header, is done under an advisory lock they take too. A pipe or a
    // terminal has nobody to share with and no end to measure.
    m_shared = S_ISREG(st.st_mode);
    if (!m_shared) {
        write(exchangeLogHeader());
        return;
    }
    const Lock lock(m_fd);
    if (::fstat(m_fd, &st) != 0) {
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot open the log %1: %2; logging stopped"),
             systemReason(errno));
        return;
    }
    if (st.st_size == 0)
        writeLocked(exchangeLogHeader());
#else
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append)) {
        fail(QT_TRANSLATE_NOOP("ExchangeLog",
                               "zr4620d: cannot open the log %1: %2; logging stopped"),
             m_file.errorString());
        return;
    }
    if (m_file.size() == 0)
        write(exchangeLogHeader());
#endif
}

ExchangeLogFile::~ExchangeLogFile() {
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

bool ExchangeLogFile::isOpen() const {
#ifdef Q_OS_UNIX
    return m_fd >= 0;
#else
    return m_file.isOpen();
#endif
}

void ExchangeLogFile::write(const std::string& line) {
    if (!isOpen())
        return;
#ifdef Q_OS_UNIX
    if (m_shared) {
        const Lock lock(m_fd);
        writeLocked(line);
        return;
    }
#endif
    writeLocked(line);
}

#ifdef Q_OS_UNIX
ExchangeLogFile::Lock::Lock(int fd) : m_fd(fd) {
    // A file system without locks (some network mounts) still gets whole lines.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ExchangeLogFile::Lock::~Lock() {
    ::flock(m_fd, LOCK_UN);
}

void ExchangeLogFile::writeLocked(const std::string& line) {
    // The end as it is now, with every other tool's lines in it: a short write is cut back
    // to here and no further.
    struct stat st {};
    const off_t end = m_shared && ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    // One write in the normal case; after a short one the rest is tried, which either
    // completes the line (an interrupted write) or tells the real reason (EFBIG, ENOSPC).
    std::size_t done = 0;
    int error = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == line.size())
        return;
    if (done > 0 && end >= 0 && ::ftruncate(m_fd, end) != 0) {
        // Nothing more to do: the line stays cut and the reason below says why.
    }
    fail(QT_TRANSLATE_NOOP("ExchangeLog",
                           "zr4620d: cannot write to the log %1: %2; logging stopped"),
         systemReason(error));
}
#else
void ExchangeLogFile::writeLocked(const std::string& line) {
    const qint64 before = m_file.size();
    const auto size = static_cast<qint64>(line.size());
    if (m_file.write(line.data(), size) == size)
        return;
    const QString reason = m_file.errorString();
    if (m_file.size() > before)
        m_file.resize(before);
    fail(QT_TRANSLATE_NOOP("ExchangeLog",
                           "zr4620d: cannot write to the log %1: %2; logging stopped"),
         reason);
}
#endif

void ExchangeLogFile::fail(const char* what, const QString& reason) {
    printErrorLine(QCoreApplication::translate("ExchangeLog", what).arg(m_path, reason));
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
#else
    m_file.close();
#endif
}

void recordExchanges(GaugeSession& session, ExchangeLogFile& log) {
    session.onExchange([&log](const ExchangeRecord& r) {
        if (log.isOpen())
            log.write(exchangeLogLine(exchangeLogTime().toStdString(), r));
    });
}

QString exchangeLogTime() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    // Written out rather than Qt::ISODate, which gives no offset for local time and "Z"
    // for UTC: "+00:00" is what every reader of the file takes.
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? '-' : '+')
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}
