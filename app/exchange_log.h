// The exchange log behind --log FILE: a file that takes one CSV line at a time, and a
// serial port that forwards every call to the real one and records what went out and
// what came in.
#pragma once

#include "core/exchange_record.h"
#include "core/exchange_state.h"
#include "core/serial_port.h"

#include <QFile>
#include <QString>

#include <functional>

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

class RecordingSerialPort : public SerialPort {
public:
    // state() is read at each recorded call: what the handlers expect at that moment.
    RecordingSerialPort(SerialPort& port, ExchangeLogFile& log,
                        std::function<const ExchangeState&()> state);

    bool setCommPort(std::int16_t port) override { return m_port.setCommPort(port); }
    std::int16_t commPort() const override { return m_port.commPort(); }
    bool setSettings(const std::string& settings) override { return m_port.setSettings(settings); }
    std::string settings() const override { return m_port.settings(); }
    bool portOpen() const override { return m_port.portOpen(); }
    bool setPortOpen(bool open) override { return m_port.setPortOpen(open); }
    bool setInBufferCount(int count) override;
    int inBufferCount() const override { return m_port.inBufferCount(); }
    bool setOutBufferCount(int count) override { return m_port.setOutBufferCount(count); }
    bool setInputLen(int length) override { return m_port.setInputLen(length); }
    int inputLen() const override { return m_port.inputLen(); }
    bool setInputMode(int mode) override { return m_port.setInputMode(mode); }
    int inputMode() const override { return m_port.inputMode(); }
    bool setRThreshold(int threshold) override { return m_port.setRThreshold(threshold); }
    int rThreshold() const override { return m_port.rThreshold(); }
    bool setSThreshold(int threshold) override { return m_port.setSThreshold(threshold); }
    bool setOutput(const Bytes& bytes) override;
    std::optional<Bytes> input() override;
    int commEvent() const override { return m_port.commEvent(); }
    void setOnComm(std::function<void()> handler) override { m_port.setOnComm(std::move(handler)); }

private:
    void record(ExchangeRecord::Direction direction, const Bytes& bytes,
                ExchangeRecord::Fate fate = ExchangeRecord::Fate::Shown);

    SerialPort& m_port;
    ExchangeLogFile& m_log;
    std::function<const ExchangeState&()> m_state;
    std::uint16_t m_startRegister = 0;
};

// Local time with milliseconds and the UTC offset: 2026-05-01T14:03:07.123+08:00.
QString exchangeLogTime();
