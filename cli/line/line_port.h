// The session's SerialPort over a SerialLine, driven by a blocking pump: the command line
// has no event loop, so the pump waits on the line until the session's timer is due, raises
// the receive event when the armed threshold is reached and fires the timer at its time.
#pragma once

#include "cli/line/serial_line.h"
#include "core/session/serial_port.h"
#include "core/session/timer.h"

#include <functional>
#include <optional>

// The session's one-shot timer as a deadline that the pump looks at.
class DeadlineTimer final : public Timer {
public:
    void start(int ms, std::function<void()> fn) override;
    void stop() override { m_due.reset(); }
    std::optional<LineClock::time_point> due() const { return m_due; }
    // Runs the function when its time has come; true when it ran.
    bool fireIfDue(LineClock::time_point now);

private:
    std::optional<LineClock::time_point> m_due;
    std::function<void()> m_fn;
};

class LinePort final : public SerialPort {
public:
    LinePort(SerialLine& line, std::string device, int baud)
        : m_line(line), m_device(std::move(device)), m_baud(baud) {}

    bool setCommPort(std::int16_t port) override;
    std::int16_t commPort() const override { return m_port; }
    bool setSettings(const std::string& settings) override;
    bool portOpen() const override { return m_line.isOpen(); }
    bool setPortOpen(bool open) override;
    bool setInBufferCount(int count) override;
    int inBufferCount() const override { return static_cast<int>(m_buffer.size()); }
    bool setOutBufferCount(int) override { return portOpen(); }
    bool setInputLen(int length) override;
    bool setInputMode(int mode) override;
    bool setRThreshold(int threshold) override;
    bool setSThreshold(int) override { return true; }
    bool setOutput(const Bytes& bytes) override;
    std::optional<Bytes> input() override;
    int commEvent() const override { return m_event; }
    void setOnComm(std::function<void()> handler) override { m_onComm = std::move(handler); }

    int baud() const { return m_baud; }
    // How long one request may take to go out before the line counts as stuck.
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms; }
    int writeTimeout() const { return m_writeTimeoutMs; }
    // How the last request's write ended.
    SerialLine::WriteResult lastWrite() const { return m_lastWrite; }
    // What the next opening opens (a COMn link read again).
    void setDevice(std::string device) { m_device = std::move(device); }
    // Why the last opening failed.
    const std::optional<LineOpenFailure>& openFailure() const { return m_failure; }

    // Waits on the line, raising events and firing the timer, until done() holds, the limit
    // passes or Ctrl-C comes; false when the line failed.
    bool pump(DeadlineTimer& timer, const std::function<bool()>& done, LineClock::time_point limit);

private:
    SerialLine& m_line;
    std::string m_device;
    int m_baud;
    std::int16_t m_port = 1;
    int m_inputLen = 0;
    int m_inputMode = comInputModeBinary;
    int m_threshold = 0;
    int m_event = 0;
    int m_writeTimeoutMs = 1000;
    SerialLine::WriteResult m_lastWrite = SerialLine::WriteResult::Done;
    Bytes m_buffer;
    std::function<void()> m_onComm;
    std::optional<LineOpenFailure> m_failure;
};
