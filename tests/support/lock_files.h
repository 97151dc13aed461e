// Test helper (POSIX only): the lock file a serial port leaves while it is open
// (LCK..pts_5 for /dev/pts/5, in the first of the system's lock directories that has it).
// A program killed with SIGKILL leaves its lock behind; on a pty whose number comes back
// to another user, that stale lock would refuse them the device.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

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
