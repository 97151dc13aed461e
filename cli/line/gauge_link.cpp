// Blocking exchanges over the session, with the checks the window never made.
#include "cli/line/gauge_link.h"

#include "cli/interrupt.h"
#include "core/protocol/hex_text.h"
#include "core/protocol/line_timing.h"

#include <algorithm>
#include <cmath>

namespace {

const char* problemName(ReplyProblem problem) {
    switch (problem) {
    case ReplyProblem::None:
        return "valid";
    case ReplyProblem::Short:
        return "too short";
    case ReplyProblem::BadCrc:
        return "bad CRC";
    case ReplyProblem::WrongSlave:
        return "from another slave address";
    case ReplyProblem::WrongFunction:
        return "wrong function code";
    case ReplyProblem::WrongByteCount:
        return "wrong byte count";
    case ReplyProblem::Exception:
        return "exception";
    case ReplyProblem::Trailing:
        return "followed by more bytes";
    }
    return "invalid";
}
} // namespace

GaugeLink::GaugeLink(LinePort& port) : m_port(port), m_session(port, m_state, &m_timer) {
    m_port.setOnComm([this] { m_session.MSComm1_OnComm(); });
    m_session.onReading([this](const Reading& r) {
        if (!m_listening)
            return;
        m_reading = r;
        m_done = true;
    });
    m_session.onTimeout([this](const Request&) {
        if (m_listening)
            m_done = true;
    });
    m_session.onExchange([this](const ExchangeRecord& r) {
        if (m_listening && r.direction == ExchangeRecord::Direction::Received &&
            r.fate != ExchangeRecord::Fate::Shown)
            m_noise.insert(m_noise.end(), r.bytes.begin(), r.bytes.end());
    });
}

void GaugeLink::setTiming(int timeoutMs, int retries) {
    m_timeoutMs = timeoutMs;
    m_retries = retries;
}

bool GaugeLink::setBaud(int baud) {
    if (!m_port.setSettings(std::to_string(baud) + ",N,8,1"))
        return false;
    // A new rate starts with a quiet line, as a new request does.
    m_quietUntil = LineClock::now() + std::chrono::milliseconds(gapMs());
    return true;
}

bool GaugeLink::reopen(const std::string& device) {
    m_port.setPortOpen(false);
    m_port.setDevice(device);
    if (!m_port.setPortOpen(true))
        return false;
    m_session.prepareReceive();
    m_quietUntil = LineClock::now() + std::chrono::milliseconds(gapMs());
    return true;
}

int GaugeLink::gapMs() const {
    return frameGapMs(m_port.baud());
}

int GaugeLink::timeoutFor(const Request& request) const {
    if (m_timeoutMs > 0)
        return m_timeoutMs;
    // A write may come back as the 8-byte echo rather than the gauge's short form.
    const int replyBytes = std::max(
        request.expect.length,
        request.type == RequestType::ParamWrite || request.type == RequestType::AddressChange ? 8
                                                                                              : 0);
    const int wire = wireMs(8 + static_cast<std::size_t>(replyBytes));
    return wire + kAdapterLatencyMs;
}

std::string hexBytes(const Bytes& bytes) {
    std::string text = sentHexText(bytes);
    if (!text.empty())
        text.pop_back();
    return text;
}

void GaugeLink::idleUntil(LineClock::time_point until) {
    m_port.pump(
        m_timer, [] { return false; }, until);
    m_session.prepareReceive();
}

void GaugeLink::waitQuiet() {
    m_port.pump(
        m_timer, [] { return false; }, m_quietUntil);
}

Outcome GaugeLink::exchange(const Request& request) {
    Outcome out;
    waitQuiet();
    if (interrupted()) {
        out.result = Outcome::Result::Interrupted;
        return out;
    }
    const int timeout = timeoutFor(request);
    m_session.setPolicy({timeout, m_retries, gapMs(), true});
    m_session.expect(request);
    m_listening = true;
    m_done = false;
    m_reading.reset();
    m_noise.clear();
    const auto sent = LineClock::now();
    // A request of 8 bytes at 1200 baud takes 67 ms on the wire; a line that has not taken it
    // within the reply's time-out besides is stuck.
    m_port.setWriteTimeout(wireMs(request.frame.size()) + timeout);
    if (!m_session.transmit()) {
        m_listening = false;
        return unsent(out);
    }
    out.sent = true;
    const auto limit =
        sent + std::chrono::milliseconds((timeout + gapMs()) * (m_retries + 1) + 1000);
    const bool lineOk = m_port.pump(
        m_timer, [this] { return m_done; }, limit);
    const auto ended = LineClock::now();
    if (m_reading) {
        // Whatever follows the reply within the gap is noise: read for the report, not used.
        m_session.prepareReceive();
        m_port.pump(
            m_timer, [] { return false; }, ended + std::chrono::milliseconds(gapMs()));
        m_session.prepareReceive();
    } else {
        m_timer.stop();
        m_session.prepareReceive();
    }
    m_listening = false;
    m_quietUntil = LineClock::now() + std::chrono::milliseconds(gapMs());
    out.noise = m_noise;
    out.replyMs = std::chrono::duration<double, std::milli>(ended - sent).count();

    if (!m_reading) {
        if (m_port.lastWrite() != SerialLine::WriteResult::Done)
            return unsent(out); // a try after the first did not go out
        if (!lineOk)
            out.result = Outcome::Result::LineFailed;
        else if (!m_done && interrupted())
            out.result = Outcome::Result::Interrupted;
        else
            out.result = out.noise.empty() ? Outcome::Result::NoReply : Outcome::Result::Invalid;
        out.block = out.noise;
        out.check = {ReplyProblem::Short, out.noise.size()};
        return out;
    }
    out.reading = *m_reading;
    out.block = m_reading->block;
    out.check = checkReply(request, out.block);
    if (out.check.problem == ReplyProblem::Trailing) {
        out.noise.insert(out.noise.begin(),
                         out.block.begin() + static_cast<std::ptrdiff_t>(out.check.used),
                         out.block.end());
        out.block.resize(out.check.used);
        out.reading = decode(out.block, request.expect, request.startRegister);
        out.check.problem = ReplyProblem::None;
    }
    switch (out.check.problem) {
    case ReplyProblem::None:
        out.result = Outcome::Result::Reply;
        break;
    case ReplyProblem::Exception:
        out.result = Outcome::Result::Exception;
        break;
    default:
        out.result = Outcome::Result::Invalid;
        break;
    }
    return out;
}

int GaugeLink::wireMs(std::size_t bytes) const {
    return static_cast<int>(std::ceil(::wireMs(static_cast<int>(bytes), m_port.baud())));
}

Outcome& GaugeLink::unsent(Outcome& out) const {
    switch (m_port.lastWrite()) {
    case SerialLine::WriteResult::Interrupted:
        out.result = Outcome::Result::Interrupted;
        break;
    case SerialLine::WriteResult::TimedOut:
        out.result = Outcome::Result::LineFailed;
        out.lineProblem = "the line did not take the request within " +
                          std::to_string(m_port.writeTimeout()) +
                          " ms (a device that does not read, or flow control holding it)";
        break;
    case SerialLine::WriteResult::Failed:
    case SerialLine::WriteResult::Done:
        out.result = Outcome::Result::LineFailed;
        break;
    }
    return out;
}

std::string describeOutcome(const Outcome& outcome) {
    switch (outcome.result) {
    case Outcome::Result::Reply:
        return "valid reply " + hexBytes(outcome.block);
    case Outcome::Result::NoReply:
        return "no reply";
    case Outcome::Result::Interrupted:
        return "interrupted";
    case Outcome::Result::LineFailed:
        return outcome.lineProblem.empty() ? "the line failed (device gone?)" : outcome.lineProblem;
    case Outcome::Result::Exception: {
        const std::uint8_t code = outcome.reading.exception.value_or(0);
        const std::string name = exceptionName(code);
        const std::string number = "exception " + std::to_string(code);
        return name == number ? number : number + " (" + name + ")";
    }
    case Outcome::Result::Invalid:
        if (outcome.check.problem == ReplyProblem::Short)
            return "garbled reply " + hexBytes(outcome.block) + " (no valid frame)";
        return std::string("invalid reply ") + hexBytes(outcome.block) + " (" +
               problemName(outcome.check.problem) + ")";
    }
    return {};
}
