// What this process has used so far, for tests that check nothing spins or grows.
#pragma once

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// User plus system CPU time of this process so far, in milliseconds; -1 where unknown.
inline double cpuMilliseconds() {
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
#else
    return -1;
#endif
}

// Resident set size of this process in KiB; -1 where /proc is not there.
inline long residentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
