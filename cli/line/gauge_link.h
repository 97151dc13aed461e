// One checked exchange at a time over the session: the request goes out, the pump waits for
// the complete reply or the time-out, and the reply is checked before anything reads it.
// Requests are kept apart by at least 3.5 character times of silence.
#pragma once

#include "cli/line/line_port.h"
#include "core/protocol/protocol.h"
#include "core/session/exchange_state.h"
#include "core/session/gauge_session.h"

#include <optional>

struct Outcome {
    enum class Result { Reply, NoReply, Invalid, Exception, Interrupted, LineFailed };
    Result result = Result::NoReply;
    Reading reading;    // Reply and Exception: the reply as decoded
    ReplyCheck check;   // what the checks found in the block that came
    Bytes block;        // the block that came (Invalid too), noise included
    Bytes noise;        // bytes that came around the reply and were not read
    double replyMs = 0; // from sending to the complete reply
    // The request went out whole: a write may have taken effect whatever came back.
    bool sent = false;
    std::string lineProblem; // LineFailed: what the line did, when more is known
};

class GaugeLink {
public:
    explicit GaugeLink(LinePort& port);

    // timeoutMs 0: the wire time of request and reply plus kAdapterLatencyMs.
    void setTiming(int timeoutMs, int retries);
    int retries() const { return m_retries; }
    bool setBaud(int baud);
    int baud() const { return m_port.baud(); }
    int timeoutFor(const Request& request) const;

    Outcome exchange(const Request& request);
    // Waits with the line open (bytes that come are dropped), until then or Ctrl-C.
    void idleUntil(LineClock::time_point until);

    // Closes the line and opens device at the current rate: the device went away
    // (a gauge with its own adapter unplugged) and another may be there now. False while it
    // will not open.
    bool reopen(const std::string& device);

    GaugeSession& session() { return m_session; }

    // A USB-RS485 adapter holds received bytes back for a few ms (FTDI's latency timer is 16 ms
    // by default) and the gauge needs a moment to answer; 50 ms covers both.
    static constexpr int kAdapterLatencyMs = 50;

private:
    int gapMs() const;
    int wireMs(std::size_t bytes) const;
    // The outcome of a request whose write did not end whole (LinePort::lastWrite).
    Outcome& unsent(Outcome& out) const;
    void waitQuiet();

    LinePort& m_port;
    ExchangeState m_state;
    DeadlineTimer m_timer;
    GaugeSession m_session;
    int m_timeoutMs = 0;
    int m_retries = 0;
    LineClock::time_point m_quietUntil{};

    // What the session publishes during one exchange.
    bool m_listening = false;
    bool m_done = false;
    std::optional<Reading> m_reading;
    Bytes m_noise;
};

// A short English description of what went wrong with an outcome ("no reply",
// "bad CRC in 01 03 02 ...", "exception 2 (illegal data address)").
std::string describeOutcome(const Outcome& outcome);
// "01 03 02 00 0C"
std::string hexBytes(const Bytes& bytes);
