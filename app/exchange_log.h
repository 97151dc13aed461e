// The exchange log behind --log FILE: a file that takes one CSV line at a time, fed by
// the session's exchanges.
#pragma once

#include "core/session/exchange_record.h"
#include "core/session/gauge_session.h"

#include <QFile>
#include <QString>

// Appends to the file; a new (or empty) file first gets the header. Each line goes to
// the system in one unbuffered write, so that a killed tool leaves every completed line
// and no half line. Tools that log to one file take turns under an advisory lock: one
// header, and a line cut short by a full disk is taken back without touching theirs.
// The first failure, at opening or later, is told once on standard error and ends the
// log; the tool works on without it.
class ExchangeLogFile {
public:
    explicit ExchangeLogFile(const QString& path);
    ~ExchangeLogFile();
    ExchangeLogFile(const ExchangeLogFile&) = delete;
    ExchangeLogFile& operator=(const ExchangeLogFile&) = delete;

    bool isOpen() const;
    void write(const std::string& line);

private:
    void writeLocked(const std::string& line);
    void fail(const char* what, const QString& reason);

    QString m_path;
#ifdef Q_OS_UNIX
    class Lock {
    public:
        explicit Lock(int fd);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int m_fd;
    };
    int m_fd = -1;
    bool m_shared = false; // a regular file, which other tools may append to as well
#else
    QFile m_file;
#endif
};

// Every frame the session sends and every block it receives, as a line of log.
void recordExchanges(GaugeSession& session, ExchangeLogFile& log);

// Local time with milliseconds and the UTC offset: 2026-05-01T14:03:07.123+08:00.
QString exchangeLogTime();
