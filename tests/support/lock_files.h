// Test helper (POSIX only): the lock file a serial port leaves while it is open
// (LCK..pts_5 for /dev/pts/5, in the first of the system's lock directories that has it).
// A program killed with SIGKILL leaves its lock behind; on a pty whose number comes back
// to another user, that stale lock would refuse them the device.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

inline QString lockFileOf(const QString& device) {
    QString name = QFileInfo(device).canonicalFilePath();
    if (name.startsWith(QStringLiteral("/dev/")))
        name = name.mid(5);
    name.replace(u'/', u'_');
    for (const char* dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                            "/tmp", "/var/tmp", "/run/lock"}) {
        const QString path = QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// Removes the lock a killed program left on device, when it is that program's: its first
// line is the program's process number.
inline void removeLockLeftBy(const QString& device, qint64 pid) {
    const QString path = lockFileOf(device);
    QFile lock(path);
    if (path.isEmpty() || !lock.open(QIODevice::ReadOnly))
        return;
    if (lock.readLine().trimmed().toLongLong() == pid)
        QFile::remove(path);
}

// True when device carries no lock, after removing one whose process has ended where this
// user may: a pty is new to its opener, so any lock on its name was left by an earlier
// one. False when a lock stays (another user's, or of a live process).
inline bool freeOfLeftLocks(const QString& device) {
    const QString path = lockFileOf(device);
    if (path.isEmpty())
        return true;
    QFile lock(path);
    const qint64 pid = lock.open(QIODevice::ReadOnly) ? lock.readLine().trimmed().toLongLong() : 0;
    lock.close();
    // Only this user's own: root could remove anyone's, and a lock another test placed for
    // another user on purpose must stay where it is.
    struct stat info {};
    const bool ours =
        ::stat(QFile::encodeName(path).constData(), &info) == 0 && info.st_uid == ::geteuid();
    if (ours && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        QFile::remove(path);
    return !QFileInfo::exists(path);
}

// Every lock in the system's lock directories that the process pid left (a killed run of
// the tool), whatever device it was for.
inline void removeLocksLeftBy(qint64 pid) {
    for (const char* dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                            "/tmp", "/var/tmp", "/run/lock"}) {
        const QDir locks(QString::fromLatin1(dir));
        for (const QString& name : locks.entryList({QStringLiteral("LCK..*")}, QDir::Files)) {
            QFile lock(locks.filePath(name));
            if (lock.open(QIODevice::ReadOnly) && lock.readLine().trimmed().toLongLong() == pid)
                QFile::remove(lock.fileName());
        }
    }
}
