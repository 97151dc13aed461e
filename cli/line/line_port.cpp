// The classic control's properties over a plain byte stream.
#include "cli/line/line_port.h"

#include "cli/interrupt.h"
#include "cli/line/console_guard.h"

#include <algorithm>

void DeadlineTimer::start(int ms, std::function<void()> fn) {
    m_due = LineClock::now() + std::chrono::milliseconds(ms);
    m_fn = std::move(fn);
}

bool DeadlineTimer::fireIfDue(LineClock::time_point now) {
    if (!m_due || now < *m_due)
        return false;
    m_due.reset();
    // The function may start the timer again: take it out first.
    auto fn = std::move(m_fn);
    m_fn = nullptr;
    if (fn)
        fn();
    return true;
}

bool LinePort::setCommPort(std::int16_t port) {
    if (portOpen() || port < 1)
        return false;
    m_port = port;
    return true;
}

bool LinePort::setSettings(const std::string& settings) {
    const std::size_t comma = settings.find(',');
    const std::string rate = settings.substr(0, comma);
    if (rate.empty() || rate.find_first_not_of("0123456789") != std::string::npos ||
        rate.size() > 7)
        return false;
    const int baud = std::stoi(rate);
    if (baud <= 0 || (portOpen() && !m_line.setBaud(baud)))
        return false;
    m_baud = baud;
    return true;
}

bool LinePort::setPortOpen(bool open) {
    if (!open) {
        m_line.close();
        m_buffer.clear();
        return true;
    }
    if (portOpen())
        return true;
    if (std::string refusal = consoleRefusal(m_device); !refusal.empty()) {
        LineOpenFailure failure;
        failure.reason = std::move(refusal);
        m_failure = std::move(failure);
        return false;
    }
    m_failure = m_line.open(m_device, m_baud);
    return !m_failure;
}

bool LinePort::setInBufferCount(int count) {
    if (count != 0)
        return false;
    m_buffer.clear();
    m_line.discardInput();
    return true;
}

bool LinePort::setInputLen(int length) {
    if (length < 0)
        return false;
    m_inputLen = length;
    return true;
}

bool LinePort::setInputMode(int mode) {
    m_inputMode = mode;
    return true;
}

bool LinePort::setRThreshold(int threshold) {
    if (threshold < 0)
        return false;
    m_threshold = threshold;
    return true;
}

bool LinePort::setOutput(const Bytes& bytes) {
    if (!portOpen()) {
        m_lastWrite = SerialLine::WriteResult::Failed;
        return false;
    }
    m_lastWrite =
        m_line.write(bytes, LineClock::now() + std::chrono::milliseconds(m_writeTimeoutMs));
    return m_lastWrite == SerialLine::WriteResult::Done;
}

std::optional<Bytes> LinePort::input() {
    if (!portOpen())
        return std::nullopt;
    const std::size_t take =
        m_inputLen == 0 ? m_buffer.size() : std::min<std::size_t>(m_buffer.size(), m_inputLen);
    Bytes out(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(take));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(take));
    return out;
}

bool LinePort::pump(DeadlineTimer& timer, const std::function<bool()>& done,
                    LineClock::time_point limit) {
    while (!done()) {
        const auto now = LineClock::now();
        if (timer.fireIfDue(now))
            continue;
        if (now >= limit || interrupted())
            return true;
        LineClock::time_point until = limit;
        if (timer.due())
            until = std::min(until, *timer.due());
        const std::size_t before = m_buffer.size();
        if (!m_line.read(m_buffer, until))
            return false;
        if (m_buffer.size() > before && m_threshold > 0 &&
            static_cast<int>(m_buffer.size()) >= m_threshold && m_onComm) {
            m_event = comEvReceive;
            m_onComm();
        }
    }
    return true;
}
