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
    if (baud <= 0)
        return false;
    // On a pty or behind a network the old rate's late reply comes through clean at the new
    // one, where it would pass for that rate's answer: it is waited out first.
    if (baud != m_baud && m_line.isOpen())
        (void)drainLate(ExchangeRecord::Fate::Dropped);
    if (m_line.isOpen() && !m_line.setBaud(baud))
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
    // A gauge that answered goes by what it showed; one not yet heard by the whole run's.
    if (const GaugeTiming* g = gaugeTiming(request))
        return autoTimeoutMs(fixed, g->learned.largestExtraMs(), exchangeWireMs(request),
                             g->baud == m_baud ? g->learned.timeOutsInRow() : 0);
    return autoTimeoutMs(fixed, m_learned.largestExtraMs(), exchangeWireMs(request));
}

const GaugeLink::GaugeTiming* GaugeLink::gaugeTiming(const Request& request) const {
    const auto it = m_gauges.find(request.frame[0]);
    return it == m_gauges.end() ? nullptr : &it->second;
}

void GaugeLink::timedOut(const Request& request) {
    const auto it = m_gauges.find(request.frame[0]);
    if (m_timeoutMs > 0 || it == m_gauges.end() || it->second.baud != m_baud)
        return;
    it->second.learned.timedOut();
}

void GaugeLink::tellLearned(const Request& request) {
    const auto it = m_gauges.find(request.frame[0]);
    if (m_timeoutMs > 0 || !m_timeoutLearned || it == m_gauges.end())
        return;
    const int ms = timeoutFor(dataQuery(request.frame[0], 3, 0, 1));
    if (ms != it->second.told) {
        it->second.told = ms;
        m_timeoutLearned(request.frame[0], ms);
    }
}

double GaugeLink::exchangeWireMs(const Request& request) const {
    // A write may come back as the 8-byte echo rather than the gauge's short form.
    const int replyBytes = std::max(request.expect.length, isWrite(request) ? 8 : 0);
    return ::wireMs(static_cast<int>(request.frame.size()) + replyBytes, m_baud);
}

void GaugeLink::echoFound() {
    if (m_echoMode != EchoMode::Auto || m_echo == KnownEcho::Present)
        return;
    m_echo = KnownEcho::Present;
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
    while (LineClock::now() < until && !interrupted()) {
        const std::size_t before = m_stray.size();
        if (!m_line.read(m_stray, until))
            return false;
        if (m_stray.size() > before)
            m_lastOnLine = LineClock::now();
    }
    return true;
}

void GaugeLink::quietAfterTheLast() {
    // One gap after whatever was last on the line, the request or a byte received: a silence
    // the exchange already gave (a time-out, a read-on after the reply) is not waited again.
    m_quietUntil = m_lastOnLine + gap();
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
        if (m_stray.size() > before) {
            m_lastOnLine = LineClock::now();
            m_quietUntil = std::min(latest, std::max(m_quietUntil, LineClock::now() + gap()));
        }
    }
}

bool GaugeLink::send(const Request& request, int writeTimeoutMs) {
    m_writeTimeoutMs = writeTimeoutMs;
    if (!m_line.isOpen()) {
        m_lastWrite = SerialLine::WriteResult::Failed;
        return false;
    }
    const Bytes frame = toBytes(request.frame);
    const auto sending = LineClock::now();
    m_lastWrite = m_line.write(frame, LineClock::now() + std::chrono::milliseconds(writeTimeoutMs));
    if (m_lastWrite != SerialLine::WriteResult::Done)
        return false;
    record(ExchangeRecord::Direction::Sent, frame, ExchangeRecord::Fate::Shown);
    m_lastSent = LineClock::now();
    // A driver may hand the write back before the last byte has left the UART.
    m_lastOnLine = std::max(m_lastSent, sending + std::chrono::microseconds(static_cast<long long>(
                                                      ::wireMs(int(frame.size()), m_baud) * 1000)));
    return true;
}

bool GaugeLink::quietLine(const Request& request, int timeoutMs) {
    waitQuiet(timeoutMs);
    if (interrupted())
        return false;
    // What came since the last exchange is stale: published under the request it followed.
    drop(m_stray, nullptr);
    m_line.discardInput();
    m_expected.kind = request.expect.kind;
    m_expected.replyLength = request.expect.length;
    if (request.type == RequestType::DataQuery)
        m_expected.dataStart = request.startRegister;
    return true;
}

TryEnd GaugeLink::readTry(Exchange& x, ExchangeTry& t, LineClock::time_point until,
                          std::size_t& complete) {
    for (;;) {
        bool echoNow = false;
        complete = exchange_steps::completion(x.request, t, x.echo, m_echo, echoNow);
        if (echoNow) {
            record(ExchangeRecord::Direction::Received,
                   Bytes(t.got.begin(), t.got.begin() + static_cast<std::ptrdiff_t>(t.echo)),
                   ExchangeRecord::Fate::Dropped);
            echoFound();
        }
        if (complete != 0)
            return TryEnd::Complete;
        if (LineClock::now() >= until)
            return TryEnd::Deadline;
        if (interrupted())
            return TryEnd::Interrupted;
        const std::size_t before = t.got.size();
        if (!m_line.read(t.got, until))
            return TryEnd::LineFailed;
        if (t.got.size() > before)
            m_lastOnLine = LineClock::now();
    }
}

void GaugeLink::dropTry(Exchange& x, ExchangeTry& t) {
    Bytes rest = t.notEcho();
    drop(rest, &x.noise);
    t.got.clear();
}

TryEnd GaugeLink::readTries(Exchange& x, ExchangeTry& t, std::size_t& complete) {
    // A write goes out once: were it taken and its answer lost, a second one could find the
    // gauge moved or changed. The command's read-back decides, and writes again from there.
    int triesLeft = isWrite(x.request) ? 0 : m_retries;
    bool pausing = false; // in the gap before a retry, whose try is already counted
    auto until = LineClock::now() + std::chrono::milliseconds(x.timeoutMs);
    for (;;) {
        const TryEnd end = readTry(x, t, until, complete);
        if (end == TryEnd::Complete && lateReply(x.request, t.replyPart())) {
            // Not this gauge's, nor noise of this exchange: the try goes on, as if those
            // bytes had not come.
            Bytes late = t.notEcho();
            drop(late, nullptr);
            t = ExchangeTry(m_echoMode);
            t.echoTold = true;
            continue;
        }
        if (end == TryEnd::Complete && !exchange_steps::usable(x.request, t.replyPart()) &&
            (pausing || triesLeft > 0)) {
            // A reply that does not check (bad CRC, another address, garbled) is retried as
            // silence is, once the line is quiet again.
            if (!pausing)
                --triesLeft;
            x.invalid = t.replyPart();
            dropTry(x, t);
            m_quietUntil = LineClock::now() + gap();
            waitQuiet(x.timeoutMs);
            drop(m_stray, &x.noise);
        } else if (end == TryEnd::Deadline && !pausing) {
            if ((complete = exchange_steps::heldAtTheEnd(x.request, t)) != 0)
                return TryEnd::HeldToTheEnd;
            if (t.got.empty()) {
                // A gauge that answered before and is silent now may have become slower: its
                // next try waits longer.
                timedOut(x.request);
                x.timeoutMs = timeoutFor(x.request);
                x.writeTimeoutMs = wireMs(x.request.frame.size()) + x.timeoutMs;
            }
            if (triesLeft == 0)
                return TryEnd::Deadline;
            x.triedInVain = true;
            --triesLeft;
            // A reply that completes in the pause before the retry is still the answer.
            pausing = true;
            until = LineClock::now() + gap();
            continue;
        } else if (end != TryEnd::Deadline) {
            return end;
        } else {
            dropTry(x, t);
        }
        if (interrupted())
            return TryEnd::Interrupted;
        m_line.discardInput();
        if (!send(x.request, x.writeTimeoutMs))
            return TryEnd::Unsent;
        t = ExchangeTry(m_echoMode);
        pausing = false;
        until = LineClock::now() + std::chrono::milliseconds(x.timeoutMs);
    }
}

bool GaugeLink::lateReply(const Request& request, const Bytes& block) {
    if (!m_timedOut || block.empty() || block.front() == request.frame[0])
        return false;
    if (checkReply(*m_timedOut, block).problem != ReplyProblem::None)
        return false;
    // Counted from the last try that went out: the shortest wait it can have been.
    // Kept for the rest of this exchange: each of that gauge's tries may be answered late.
    learnLate(*m_timedOut, msBetween(m_timedOutSent, LineClock::now()));
    return true;
}

void GaugeLink::learnLate(const Request& request, double roundTripMs) {
    GaugeTiming& g = m_gauges[request.frame[0]];
    g.learned.answered(roundTripMs, exchangeWireMs(request));
    g.baud = m_baud;
    m_learned.answered(roundTripMs, exchangeWireMs(request));
    tellLearned(request);
}

int GaugeLink::lateWindowMs(const Request& request) const {
    const int timeout = timeoutFor(request);
    const GaugeTiming* g = gaugeTiming(request);
    if (m_timeoutMs > 0 || !g)
        return timeout;
    // A gauge that has answered and is silent now may have become slower, here or at the
    // rate it was last heard at: its reply may come as late as a widened time-out allows.
    return std::max(timeout,
                    autoTimeoutMs(timeout, g->learned.largestExtraMs(), exchangeWireMs(request),
                                  std::max(1, g->learned.timeOutsInRow())));
}

Outcome GaugeLink::lateAnswer() {
    return drainLate(ExchangeRecord::Fate::Shown);
}

Outcome GaugeLink::drainLate(ExchangeRecord::Fate fate) {
    Outcome out;
    out.result = Outcome::Result::NoReply;
    if (!m_timedOut || !m_line.isOpen())
        return out;
    const Request request = *m_timedOut;
    m_timedOut.reset();
    const auto until = m_timedOutEnded + std::chrono::milliseconds(lateWindowMs(request));
    std::size_t complete = 0;
    while (complete == 0 && LineClock::now() < until && !interrupted()) {
        const std::size_t before = m_stray.size();
        if (!m_line.read(m_stray, until))
            break; // a line that failed says so at the next exchange
        if (m_stray.size() > before) {
            m_lastOnLine = LineClock::now();
            complete = completeLength(request, m_stray);
        }
    }
    if (complete != 0) {
        const auto at = LineClock::now();
        const Bytes block(m_stray.begin(), m_stray.begin() + static_cast<std::ptrdiff_t>(complete));
        if (exchange_steps::usable(request, block)) {
            m_stray.erase(m_stray.begin(), m_stray.begin() + static_cast<std::ptrdiff_t>(complete));
            record(ExchangeRecord::Direction::Received, block, fate);
            learnLate(request, msBetween(m_timedOutSent, at));
            out = exchange_steps::answered(request, block, {});
            out.sent = true;
            out.replyMs = msBetween(m_timedOutSent, at);
        }
    }
    drop(m_stray, nullptr);
    m_line.discardInput();
    quietAfterTheLast();
    return out;
}

Outcome GaugeLink::exchange(const Request& request) {
    const int timeout = timeoutFor(request);
    if (!quietLine(request, timeout)) {
        Outcome out;
        out.result = Outcome::Result::Interrupted;
        return out;
    }
    // A request of 8 bytes at 1200 baud takes 67 ms on the wire; a line that has not taken it
    // within the reply's time-out besides is stuck.
    Exchange x{request,
               timeout,
               wireMs(request.frame.size()) + timeout,
               LineClock::now(),
               EchoView{m_echoMode, m_echo},
               {},
               {},
               false};
    if (!send(request, x.writeTimeoutMs)) {
        Outcome out;
        return unsent(out);
    }
    ExchangeTry t(m_echoMode);
    std::size_t complete = 0;
    const TryEnd end = readTries(x, t, complete);
    const auto ended = LineClock::now();
    if (end == TryEnd::Complete || end == TryEnd::HeldToTheEnd)
        return finishAnswered(x, t, complete, ended, end == TryEnd::HeldToTheEnd);

    dropTry(x, t);
    m_line.discardInput();
    quietAfterTheLast();
    m_timedOut.reset();
    if (end == TryEnd::Deadline) {
        m_timedOut = request;
        m_timedOutSent = m_lastSent;
        m_timedOutEnded = LineClock::now();
    }
    if (end == TryEnd::Deadline && gaugeTiming(request)) {
        // A gauge known to be there may still be answering, late: its reply must not come
        // in the next request's time, blamed on another gauge.
        m_quietUntil = std::max(m_quietUntil,
                                LineClock::now() + std::chrono::milliseconds(
                                                       wireMs(std::size_t(request.expect.length))));
        tellLearned(request);
    }
    // Silence after a reply that did not check: that reply is what the line gave.
    Outcome out = end == TryEnd::Deadline && !x.invalid.empty()
                      ? exchange_steps::answered(request, x.invalid, x.noise)
                      : exchange_steps::unanswered(end, interrupted(), x.noise);
    out.sent = true;
    out.replyMs = msBetween(x.started, ended);
    if (end == TryEnd::Unsent)
        return unsent(out);
    return out;
}

Outcome GaugeLink::finishAnswered(Exchange& x, ExchangeTry& t, std::size_t complete,
                                  LineClock::time_point ended, bool heldToTheEnd) {
    const Request& request = x.request;
    // Whatever follows the reply within a gap is read for the report, not used. A write's
    // short form can be the first six bytes of its echo: there the read-on decides, and the
    // block is published once it has.
    Bytes block = t.replyPart();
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
    drop(m_stray, &x.noise);
    m_line.discardInput();
    quietAfterTheLast();

    m_timedOut.reset();
    if (x.triedInVain) {
        // The answer may be the first try's: the retry's own can still come.
        m_timedOut = request;
        m_timedOutSent = m_lastSent;
        m_timedOutEnded = ended;
    }
    Outcome out = exchange_steps::answered(request, block, x.noise);
    out.sent = true;
    out.replyMs = msBetween(x.started, ended);
    if (out.result == Outcome::Result::Reply || out.result == Outcome::Result::Exception) {
        // An answer after a retry may be the first try's, late (the gauge or the machine was
        // slow): counted from the first try, so that the next time-out allows for it.
        if (!heldToTheEnd) {
            m_learned.answered(out.replyMs, exchangeWireMs(request));
            GaugeTiming& g = m_gauges[request.frame[0]];
            g.learned.answered(out.replyMs, exchangeWireMs(request));
            g.baud = m_baud;
            tellLearned(request);
        }
        // The gauge's reply came with no echo before it: this adapter does not echo.
        if (t.echo == 0 && m_echo == KnownEcho::Unknown && !isWrite(request))
            m_echo = KnownEcho::Absent;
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
