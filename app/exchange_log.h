// The exchange log behind --log FILE: a file that takes one CSV line at a time, fed by
// the session's exchanges.
#pragma once

#include "core/files/record_file.h"
#include "core/session/exchange_record.h"
#include "core/session/gauge_session.h"

#include <QString>

#include <memory>

// Appends to the file through the record writer: a new (or empty) file first gets the
// header, each line goes out in one write under a lock that other tools on the file take
// too, and a line cut short by a full disk is taken back without touching theirs. Links,
// FIFOs and what is not a regular file are refused (/dev/stdout and /dev/stderr name the
// program's own streams). The first failure, at opening or later, is told once on
// standard error and ends the log; the tool works on without it.
class ExchangeLogFile {
public:
    explicit ExchangeLogFile(const QString& path);
    ~ExchangeLogFile();
    ExchangeLogFile(const ExchangeLogFile&) = delete;
    ExchangeLogFile& operator=(const ExchangeLogFile&) = delete;

    bool isOpen() const;
    void write(const std::string& line);

private:
    void fail(const char* what, const std::string& reason);

    QString m_path;
    std::unique_ptr<RecordFile> m_file;
};

// Every frame the session sends and every block it receives, as a line of log.
void recordExchanges(GaugeSession& session, ExchangeLogFile& log);

// Local time with milliseconds and the UTC offset: 2026-05-01T14:03:07.123+08:00.
QString exchangeLogTime();
