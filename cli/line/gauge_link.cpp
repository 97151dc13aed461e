// Blocking exchanges on the line, with the checks a reply must pass before anyone reads it.
#include "cli/line/gauge_link.h"

#include "cli/interrupt.h"
#include "cli/line/console_guard.h"
#include "cli/output/translate.h"
#include "core/protocol/adapter_echo.h"
#include "core/protocol/line_timing.h"

#include <algorithm>
#include <cmath>

namespace {

bool isWrite(const Request& request) {
    return request.type == RequestType::ParamWrite || request.type == RequestType::AddressChange;
}

// The received bytes are the request itself as far as they reach (an echo's start or whole).
bool startsLikeRequest(const Request& request, const Bytes& received) {
    return received.size() <= request.frame.size() && echoLength(request, received) != 0u;
}

double msBetween(LineClock::time_point from, LineClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

} // namespace

GaugeLink::GaugeLink(SerialLine& line, std::string device, int baud)
    : m_line(line), m_device(std::move(device)), m_baud(baud) {}

std::optional<LineOpenFailure> GaugeLink::open() {
    if (std::string refusal = consoleRefusal(m_device); !refusal.empty()) {
        LineOpenFailure failure;
        failure.reason = std::move(refusal);
        return failure;
    }
    m_stray.clear();
    return m_line.open(m_device, m_baud);
}

void GaugeLink::close() {
    m_line.close();
    m_stray.clear();
}

void GaugeLink::setTiming(int timeoutMs, int retries) {
    m_timeoutMs = timeoutMs;
    m_retries = retries;
}

bool GaugeLink::setBaud(int baud) {
    if (baud <= 0 || (m_line.isOpen() && !m_line.setBaud(baud)))
        return false;
    m_baud = baud;
    // A new rate starts with a quiet line, as a new request does.
    m_quietUntil = LineClock::now() + gap();
    return true;
}

bool GaugeLink::reopen(const std::string& device) {
    close();
    m_device = device;
    if (open())
        return false;
    m_line.discardInput();
    m_quietUntil = LineClock::now() + gap();
    return true;
}

std::chrono::microseconds GaugeLink::gap() const {
    return frameGap(m_baud);
}

int GaugeLink::timeoutFor(const Request& request) const {
    if (m_timeoutMs > 0)
        return m_timeoutMs;
    const int fixed = static_cast<int>(std::ceil(exchangeWireMs(request))) + kAdapterLatencyMs;
    return autoTimeoutMs(fixed, m_learned.largestExtraMs(), exchangeWireMs(request));
}

double GaugeLink::exchangeWireMs(const Request& request) const {
    // A write may come back as the 8-byte echo rather than the gauge's short form.
    const int replyBytes = std::max(request.expect.length, isWrite(request) ? 8 : 0);
    return ::wireMs(static_cast<int>(request.frame.size()) + replyBytes, m_baud);
}

void GaugeLink::echoFound() {
    if (m_echoMode != EchoMode::Auto || m_echo == Echo::Present)
        return;
    m_echo = Echo::Present;
    if (m_note)
        m_note(tr("the adapter echoes what is sent; its echo is skipped"));
}

void GaugeLink::record(ExchangeRecord::Direction direction, const Bytes& bytes,
                       ExchangeRecord::Fate fate) {
    publishExchange(m_exchange, direction, bytes, fate, m_expected.kind, m_expected.replyLength,
                    m_expected.dataStart);
}

void GaugeLink::drop(Bytes& bytes, Bytes* noise) {
    if (bytes.empty())
        return;
    record(ExchangeRecord::Direction::Received, bytes, ExchangeRecord::Fate::Dropped);
    if (noise)
        noise->insert(noise->end(), bytes.begin(), bytes.end());
    bytes.clear();
}

bool GaugeLink::readUntil(LineClock::time_point until) {
    while (LineClock::now() < until && !interrupted())
        if (!m_line.read(m_stray, until))
            return false;
    return true;
}

void GaugeLink::idleUntil(LineClock::time_point until) {
    // A line that failed says so at the next exchange.
    (void)readUntil(until);
    drop(m_stray, nullptr);
    m_line.discardInput();
}

void GaugeLink::waitQuiet(int timeoutMs) {
    // Bytes still coming (a late reply, another master) push the request back by a gap each,
    // but a line that never falls silent holds it back no longer than one try's time.
    const auto latest =
        std::max(m_quietUntil, LineClock::now()) + std::chrono::milliseconds(timeoutMs);
    while (LineClock::now() < m_quietUntil && !interrupted()) {
        const std::size_t before = m_stray.size();
        if (!m_line.read(m_stray, m_quietUntil))
            return;
        if (m_stray.size() > before)
            m_quietUntil = std::min(latest, std::max(m_quietUntil, LineClock::now() + gap()));
    }
}

bool GaugeLink::send(const Request& request, int writeTimeoutMs) {
    m_writeTimeoutMs = writeTimeoutMs;
    if (!m_line.isOpen()) {
        m_lastWrite = SerialLine::WriteResult::Failed;
        return false;
    }
    const Bytes frame = toBytes(request.frame);
    m_lastWrite = m_line.write(frame, LineClock::now() + std::chrono::milliseconds(writeTimeoutMs));
    if (m_lastWrite != SerialLine::WriteResult::Done)
        return false;
    record(ExchangeRecord::Direction::Sent, frame, ExchangeRecord::Fate::Shown);
    return true;
}

Outcome GaugeLink::exchange(const Request& request) {
    Outcome out;
    const int timeout = timeoutFor(request);
    waitQuiet(timeout);
    if (interrupted()) {
        out.result = Outcome::Result::Interrupted;
        return out;
    }
    // What came since the last exchange is stale: published under the request it followed.
    drop(m_stray, nullptr);
    m_line.discardInput();
    m_expected.kind = request.expect.kind;
    m_expected.replyLength = request.expect.length;
    if (request.type == RequestType::DataQuery)
        m_expected.dataStart = request.startRegister;

    const auto started = LineClock::now();
    // A request of 8 bytes at 1200 baud takes 67 ms on the wire; a line that has not taken it
    // within the reply's time-out besides is stuck.
    const int writeTimeout = wireMs(request.frame.size()) + timeout;
    if (!send(request, writeTimeout))
        return unsent(out);
    out.sent = true;

    const bool expectEcho =
        m_echoMode == EchoMode::On || (m_echoMode == EchoMode::Auto && m_echo == Echo::Present);
    Bytes got;             // this try's bytes, the adapter's echo included
    std::size_t echo = 0;  // the echo's length at the start of got, once told
    bool echoTold = false; // whether got's start has been told echo or reply
    Bytes noise;           // bytes of the exchange that are neither echo nor reply
    const auto newTry = [&] {
        echo = 0;
        echoTold = m_echoMode == EchoMode::Off;
    };
    newTry();
    // The adapter's echo comes first and whole: skipped (published, not noise), and never the
    // reply. Under auto a write coming back alone may still be the gauge's own echo reply.
    const auto tellEcho = [&] {
        if (echoTold)
            return;
        const std::optional<std::size_t> e = echoLength(request, got);
        if (!e) {
            // A start of the request: the echo on its way, or a write's short form that
            // begins like it (which completes as one).
            if (expectEcho || completeLength(request, got) == 0)
                return;
        } else if (*e > 0) {
            if (!expectEcho && isWrite(request) && got.size() == *e && m_echo != Echo::Present)
                return; // Absent: the gauge's echo reply; Unknown: told at the try's end
            echo = *e;
            record(ExchangeRecord::Direction::Received, Bytes(got.begin(), got.begin() + echo),
                   ExchangeRecord::Fate::Dropped);
            echoFound();
        }
        echoTold = true;
    };
    const auto replyPart = [&] {
        return Bytes(got.begin() + static_cast<std::ptrdiff_t>(echo), got.end());
    };
    const auto completion = [&]() -> std::size_t {
        tellEcho();
        if (!echoTold) {
            // Absent is known and the write came back alone: the gauge's own echo.
            if (m_echo == Echo::Absent && isWrite(request) && echoLength(request, got) > 0u)
                echoTold = true;
            else
                return 0;
        }
        return completeLength(request, replyPart());
    };
    const auto dropTry = [&] {
        Bytes rest = echoTold ? replyPart() : got;
        drop(rest, &noise);
        got.clear();
    };

    int triesLeft = m_retries;
    auto tryEnds = LineClock::now() + std::chrono::milliseconds(timeout);
    // Set during the pause before a retry; a reply that completes in it is still the answer.
    std::optional<LineClock::time_point> retryAt;
    bool lineOk = true;
    bool timedOut = false;
    bool heldToTheEnd = false; // taken at the try's end: its time says nothing of the line
    std::size_t complete = 0;
    while ((complete = completion()) == 0) {
        const auto now = LineClock::now();
        if (retryAt && now >= *retryAt) {
            retryAt.reset();
            dropTry();
            m_line.discardInput();
            if (!send(request, writeTimeout))
                break;
            newTry();
            tryEnds = LineClock::now() + std::chrono::milliseconds(timeout);
            continue;
        }
        if (!retryAt && now >= tryEnds) {
            if (!echoTold && isWrite(request) && got.size() == request.frame.size() &&
                echoLength(request, got) > 0u) {
                // Nothing followed the request come back: with no echo known, the gauge's
                // own echo reply, as without --echo; the command's read-back checks it.
                echoTold = true;
                heldToTheEnd = true;
                complete = completeLength(request, got);
                break;
            }
            if (triesLeft == 0) {
                timedOut = true;
                break;
            }
            --triesLeft;
            retryAt = now + gap();
            continue;
        }
        if (interrupted())
            break;
        if (!m_line.read(got, retryAt ? *retryAt : tryEnds)) {
            lineOk = false;
            break;
        }
    }
    const auto ended = LineClock::now();
    out.replyMs = msBetween(started, ended);

    if (complete == 0) {
        dropTry();
        m_line.discardInput();
        m_quietUntil = LineClock::now() + gap();
        out.noise = noise;
        if (m_lastWrite != SerialLine::WriteResult::Done)
            return unsent(out); // a try after the first did not go out
        if (!lineOk)
            out.result = Outcome::Result::LineFailed;
        else if (!timedOut && interrupted())
            out.result = Outcome::Result::Interrupted;
        else
            out.result = out.noise.empty() ? Outcome::Result::NoReply : Outcome::Result::Invalid;
        out.block = out.noise;
        out.check = {ReplyProblem::Short, out.noise.size()};
        return out;
    }

    // Whatever follows the reply within a gap is read for the report, not used. A write's
    // short form can be the first six bytes of its echo: there the read-on decides, and the
    // block is published once it has.
    Bytes block = replyPart();
    const bool undecided =
        isWrite(request) && complete < request.frame.size() && startsLikeRequest(request, block);
    if (!undecided)
        record(ExchangeRecord::Direction::Received, block, ExchangeRecord::Fate::Shown);
    (void)readUntil(ended + gap());
    if (undecided) {
        Bytes all = block;
        all.insert(all.end(), m_stray.begin(), m_stray.end());
        if (echoLength(request, all) > 0u) {
            block = std::move(all);
            m_stray.clear();
        }
        record(ExchangeRecord::Direction::Received, block, ExchangeRecord::Fate::Shown);
    }
    drop(m_stray, &noise);
    m_line.discardInput();
    m_quietUntil = LineClock::now() + gap();

    out.noise = noise;
    out.block = block;
    out.check = checkReply(request, out.block);
    if (out.check.problem == ReplyProblem::Trailing) {
        out.noise.insert(out.noise.begin(),
                         out.block.begin() + static_cast<std::ptrdiff_t>(out.check.used),
                         out.block.end());
        out.block.resize(out.check.used);
        out.check.problem = ReplyProblem::None;
    }
    out.reading = decode(out.block, request.expect, request.startRegister);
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
    if (out.result == Outcome::Result::Reply || out.result == Outcome::Result::Exception) {
        // An answer after a retry may be the first try's, late (the gauge or the machine was
        // slow): counted from the first try, so that the next time-out allows for it.
        if (!heldToTheEnd)
            m_learned.answered(msBetween(started, ended), exchangeWireMs(request));
        // The gauge's reply came with no echo before it: this adapter does not echo.
        if (echo == 0 && m_echo == Echo::Unknown && !isWrite(request))
            m_echo = Echo::Absent;
    }
    return out;
}

int GaugeLink::wireMs(std::size_t bytes) const {
    return static_cast<int>(std::ceil(::wireMs(static_cast<int>(bytes), m_baud)));
}

Outcome& GaugeLink::unsent(Outcome& out) const {
    switch (m_lastWrite) {
    case SerialLine::WriteResult::Interrupted:
        out.result = Outcome::Result::Interrupted;
        break;
    case SerialLine::WriteResult::TimedOut:
        out.result = Outcome::Result::LineFailed;
        out.writeTimedOutMs = m_writeTimeoutMs;
        break;
    case SerialLine::WriteResult::Failed:
    case SerialLine::WriteResult::Done:
        out.result = Outcome::Result::LineFailed;
        break;
    }
    return out;
}
