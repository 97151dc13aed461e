// The exchange log behind --log FILE: a file that takes one CSV line at a time, fed by
// the session's exchanges.
#pragma once

#include "core/exchange_record.h"
#include "core/gauge_session.h"

#include <QFile>
#include <QString>

// Appends to the file; a new (or empty) file first gets the header. Each line goes to
// the system in one unbuffered write, so that a killed tool leaves every completed line
// and no half line. The first failure, at opening or later, is told once on standard
// error and ends the log; the tool works on without it.
class ExchangeLogFile {
public:
    explicit ExchangeLogFile(const QString& path);

    bool isOpen() const { return m_file.isOpen(); }
    void write(const std::string& line);

private:
    void fail(const char* what, const QString& reason);

    QFile m_file;
    qint64 m_size = 0;
};

// Every frame the session sends and every block it receives, as a line of log.
void recordExchanges(GaugeSession& session, ExchangeLogFile& log);

// Local time with milliseconds and the UTC offset: 2026-05-01T14:03:07.123+08:00.
QString exchangeLogTime();
