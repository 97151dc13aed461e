// Telling the operator why a port did not open, in words that lead to the fix.
#include "serial/port_diagnosis.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
QString head(int port, const QString& device, const QString& reason) {
    return QCoreApplication::translate("PortDiagnosis", "zr4620d: COM%1 (%2) did not open: %3.")
        .arg(port)
        .arg(device, reason.isEmpty()
                         ? QCoreApplication::translate("PortDiagnosis", "unknown error")
                         : reason);
}

#ifdef Q_OS_UNIX
// The lock QSerialPort takes (UUCP style, LCK..pts_5 for /dev/pts/5), in its order of
// directories, when it was left by a process that has ended and this user cannot remove it:
// QSerialPort removes such a lock itself when it may.
std::optional<std::pair<QString, qint64>> unremovableStaleLock(const QString& device) {
    QString name = QFileInfo(device).canonicalFilePath();
    if (name.startsWith(QStringLiteral("/dev/")))
        name = name.mid(5);
    name.replace(u'/', u'_');
    for (const char* dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                            "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name;
        QFile lock(path);
        if (!lock.open(QIODevice::ReadOnly))
            continue;
        const qint64 pid = lock.readLine().trimmed().toLongLong();
        if (pid <= 0 || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            return std::nullopt;
        struct stat dirInfo {};
        struct stat fileInfo {};
        const QByteArray dirPath = QFile::encodeName(QFileInfo(path).absolutePath());
        if (::stat(dirPath.constData(), &dirInfo) != 0 ||
            ::stat(QFile::encodeName(path).constData(), &fileInfo) != 0)
            return std::nullopt;
        const bool sticky = (dirInfo.st_mode & S_ISVTX) != 0;
        const bool mayRemove =
            ::access(dirPath.constData(), W_OK | X_OK) == 0 &&
            (!sticky || fileInfo.st_uid == ::geteuid() || dirInfo.st_uid == ::geteuid());
        if (mayRemove)
            return std::nullopt;
        return std::pair{QFileInfo(path).canonicalFilePath(), pid};
    }
    return std::nullopt;
}
#endif
} // namespace

PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite) {
    return classifyOpenFailure(error == QSerialPort::DeviceNotFoundError || !deviceExists,
                               error == QSerialPort::PermissionError, userMayReadWrite);
}

PortFailureDetail permissionDetail(unsigned mode, unsigned ownerUid, const QString& groupName) {
    PortFailureDetail detail;
    detail.rootOnly = ownerUid == 0 && (mode & 077) == 0;
    // The device's group helps only if that group may read and write it; otherwise name
    // Debian's group for serial ports.
    if ((mode & 060) == 060)
        detail.group = groupName;
    return detail;
}

QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const QString& group, const QString& user) {
    PortFailureDetail detail;
    detail.group = group;
    return portFailureLine(port, device, failure, systemReason, detail, user);
}

QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const PortFailureDetail& detail,
                        const QString& user) {
    const QString first = head(port, device, systemReason);
    switch (failure) {
    case PortFailure::NoDevice:
        return first + u' ' +
               QCoreApplication::translate(
                   "PortDiagnosis",
                   "No such device: plug the adapter in, or point COM%1 at it with  %2 --map "
                   "COM%1=/dev/serial/by-id/...  (%2 --ports lists the ports).")
                   .arg(port)
                   .arg(detail.command);
    case PortFailure::PermissionDenied: {
        if (detail.rootOnly)
            return first + u' ' +
                   QCoreApplication::translate(
                       "PortDiagnosis",
                       "Only root can open it (owner root, no access for any group): run the "
                       "tool as root, or give the device to the dialout group with a udev "
                       "rule (GROUP=\"dialout\", MODE=\"0660\").");
        const QString who = user.isEmpty() ? QStringLiteral("USERNAME") : user;
        const QString grp = detail.group.isEmpty() ? QStringLiteral("dialout") : detail.group;
        return first + u' ' +
               QCoreApplication::translate(
                   "PortDiagnosis",
                   "This user may not use it: join the %1 group with  sudo usermod -aG %1 "
                   "\"$USER\"  (as root:  usermod -aG %1 %2), then log in again.")
                   .arg(grp, who);
    }
    case PortFailure::InUse:
        if (!detail.lockFile.isEmpty())
            return first + u' ' +
                   QCoreApplication::translate(
                       "PortDiagnosis",
                       "The lock file %1 was left by process %2, which has ended, and this "
                       "user cannot remove it: remove it as root (rm %1).")
                       .arg(detail.lockFile)
                       .arg(detail.lockPid);
        return first + u' ' +
               QCoreApplication::translate(
                   "PortDiagnosis",
                   "The port is in use or locked by another program; close that program (or "
                   "its serial console) and choose the port again.");
    case PortFailure::Other:
        break;
    }
    return first;
}

QString describePortFailure(int port, const QString& device, QSerialPort::SerialPortError error,
                            const QString& qtReason, const QString& command) {
    const QFileInfo info(device);
    const bool exists = info.exists();
    PortFailure failure =
        classifyPortFailure(error, exists, exists && info.isReadable() && info.isWritable());
    PortFailureDetail detail;
    detail.command = command;
    QString reason = qtReason;
#ifdef Q_OS_UNIX
    // Asked again, the system gives its own reason in the locale's language; Qt's words
    // would follow Qt's translation, which the window sets to Chinese.
    const QByteArray path = QFile::encodeName(device);
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        if (failure == PortFailure::InUse) {
            if (const auto lock = unremovableStaleLock(device)) {
                detail.lockFile = lock->first;
                detail.lockPid = lock->second;
                reason = QCoreApplication::translate("PortDiagnosis",
                                                     "its lock file cannot be taken over");
            }
        }
    } else {
        const int error = errno;
        reason = QString::fromLocal8Bit(std::strerror(error));
        if (error == EACCES || error == EPERM)
            failure = PortFailure::PermissionDenied;
        else if (error == EBUSY)
            failure = PortFailure::InUse;
        else if (error == ENOENT || error == ENODEV || error == ENXIO)
            failure = PortFailure::NoDevice;
    }
    struct stat st {};
    if (failure == PortFailure::PermissionDenied && ::stat(path.constData(), &st) == 0) {
        const PortFailureDetail permission = permissionDetail(st.st_mode, st.st_uid, info.group());
        detail.rootOnly = permission.rootOnly;
        detail.group = permission.group;
    }
#else
    const QFileDevice::Permissions groupRw = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    if (exists && (info.permissions() & groupRw) == groupRw)
        detail.group = info.group();
#endif
    return portFailureLine(port, device, failure, reason, detail, qEnvironmentVariable("USER"));
}

QString deviceLostLine(int port, const QString& device, const QString& command) {
    return QCoreApplication::translate(
               "PortDiagnosis",
               "zr4620d: COM%1 (%2) was lost: the device hung up (unplugged or switched off), "
               "and the port is closed. Plug it in and choose the port again (%3 --check-port "
               "tells whether it opens).")
        .arg(port)
        .arg(device, command);
}
