// One checked exchange at a time, straight on the blocking line: wait for a quiet line, drop
// stale input, write the request, read until the reply is complete or the try's time runs
// out, retry after a pause, then check what came. Every frame sent and every block received
// is published as an ExchangeRecord, for -v and --log.
#pragma once

#include "cli/line/echo_mode.h"
#include "cli/line/exchange_steps.h"
#include "cli/line/outcome.h"
#include "cli/line/serial_line.h"
#include "core/protocol/auto_timeout.h"
#include "core/protocol/protocol.h"
#include "core/session/exchange_record.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class GaugeLink {
public:
    // Nothing is opened yet: open() does.
    GaugeLink(SerialLine& line, std::string device, int baud);

    // Opens the device at the current rate; why not, when it will not open.
    [[nodiscard]] std::optional<LineOpenFailure> open();
    void close();

    // timeoutMs 0: learned from the line (AutoTimeout); until a first answer the wire time
    // of request and reply plus kAdapterLatencyMs.
    void setTiming(int timeoutMs, int retries);
    int retries() const { return m_retries; }
    void setEcho(EchoMode mode) { m_echoMode = mode; }
    // A change of rate right after a time-out first waits out that request's late window at
    // the old rate (see lateAnswer): its reply read at the new rate would be taken for an
    // answer there.
    bool setBaud(int baud);
    int baud() const { return m_baud; }
    // The time-out of one try of request at the current rate, as the next exchange uses it.
    int timeoutFor(const Request& request) const;

    Outcome exchange(const Request& request);
    // After an exchange that timed out: reads on at this rate until its late window has
    // passed (the time-out it had, widened as after a time-out for a gauge that has answered)
    // and gives its reply, checked, when one comes whole in that time; it is learned from.
    // NoReply otherwise, and when the last exchange was answered. What else comes is dropped.
    Outcome lateAnswer();
    // Waits with the line open (bytes that come are dropped), until then or Ctrl-C.
    void idleUntil(LineClock::time_point until);

    // Closes the line and opens device at the current rate: the device went away
    // (a gauge with its own adapter unplugged) and another may be there now. False while it
    // will not open.
    bool reopen(const std::string& device);

    // Every frame sent (each try), every block received, and bytes read but not taken.
    void onExchange(std::function<void(const ExchangeRecord&)> fn) {
        m_exchange.push_back(std::move(fn));
    }
    // Once, when the link finds that the adapter echoes what is sent (--echo auto).
    void onNote(std::function<void(const std::string&)> fn) { m_note = std::move(fn); }
    // Under --timeout auto, when a gauge's time-out (at its rate, for a data query of one
    // register) comes out other than the last one told for it: learned, widened or narrowed.
    void onTimeoutLearned(std::function<void(int address, int timeoutMs)> fn) {
        m_timeoutLearned = std::move(fn);
    }

    // A USB-RS485 adapter holds received bytes back for a few ms (FTDI's latency timer is 16 ms
    // by default) and the gauge needs a moment to answer; 50 ms covers both.
    static constexpr int kAdapterLatencyMs = 50;

private:
    // What a record says the line expected: set when a request goes out and kept until the
    // next one, so that bytes dropped before a request are told under the one they followed.
    struct Expected {
        ReplyKind kind = ReplyKind::None;
        int replyLength = 0;
        // The last data query's first register: a data reply's register 0 is numbered so.
        std::uint16_t dataStart = 0;
    };

    // One exchange as its tries share it: fixed when the request first goes out.
    struct Exchange {
        const Request& request;
        int timeoutMs;
        int writeTimeoutMs;
        LineClock::time_point started;
        EchoView echo;
        Bytes noise; // bytes of the exchange that are neither echo nor reply
        // The last whole block that did not check, retried: what the exchange came to if no
        // try after it is answered.
        Bytes invalid;
        // A try went unanswered: its answer may still come, in the next exchange's time.
        bool triedInVain = false;
    };

    // What the link has learned of one gauge's time under --timeout auto.
    struct GaugeTiming {
        AutoTimeout learned{0};
        // The rate it last answered at: only there does its silence widen the time-out (at
        // another rate it may simply not hear the request).
        int baud = 0;
        int told = 0; // the time-out last told through onTimeoutLearned
    };

    // The gauge a request is for, once it has answered; null before.
    const GaugeTiming* gaugeTiming(const Request& request) const;
    // A try of request went unanswered: a gauge known to answer at this rate widens.
    void timedOut(const Request& request);
    void tellLearned(const Request& request);

    // A whole reply to the request before this exchange, which timed out: that gauge's late
    // answer, not this one's. Learned from and dropped.
    bool lateReply(const Request& request, const Bytes& block);
    // The timed-out request was answered roundTripMs after its last try went out.
    void learnLate(const Request& request, double roundTripMs);
    // How long after its time-out a request's reply may still come.
    int lateWindowMs(const Request& request) const;
    // lateAnswer, with its reply published as fate.
    Outcome drainLate(ExchangeRecord::Fate fate);

    std::chrono::microseconds gap() const;
    int wireMs(std::size_t bytes) const;
    // Request and reply on the wire at the current rate.
    double exchangeWireMs(const Request& request) const;
    void echoFound();
    void record(ExchangeRecord::Direction direction, const Bytes& bytes, ExchangeRecord::Fate fate);
    // Bytes read and not taken: published as dropped, and kept as the exchange's noise.
    void drop(Bytes& bytes, Bytes* noise);
    // Reads until the time; what comes is kept in m_stray. False when the line failed.
    bool readUntil(LineClock::time_point until);
    // The next request waits one frame gap after what was last on the line.
    void quietAfterTheLast();
    // Reads until a quiet line: one frame gap since the request before and the last byte.
    void waitQuiet(int timeoutMs);
    // One try of the request goes out; false when the write did not end whole.
    bool send(const Request& request, int writeTimeoutMs);
    // The first step: a quiet line, stale input dropped, the request out. False when Ctrl-C
    // came while the line was not yet quiet (nothing was sent).
    bool quietLine(const Request& request, int timeoutMs);
    // The second step: reads into the try until its reply is complete, the line fails, Ctrl-C
    // comes or until passes. complete: the reply's length when it is.
    TryEnd readTry(Exchange& x, ExchangeTry& t, LineClock::time_point until, std::size_t& complete);
    // Reads a try out, and the tries after it as --retries allows, each after a frame gap.
    TryEnd readTries(Exchange& x, ExchangeTry& t, std::size_t& complete);
    // Drops what a try read that is not the adapter's echo, as the exchange's noise.
    void dropTry(Exchange& x, ExchangeTry& t);
    // The third step, with a reply complete: the read-on for trailing bytes, then the check.
    Outcome finishAnswered(Exchange& x, ExchangeTry& t, std::size_t complete,
                           LineClock::time_point ended, bool heldToTheEnd);
    // The outcome of a request whose write did not end whole (m_lastWrite).
    Outcome& unsent(Outcome& out) const;

    SerialLine& m_line;
    std::string m_device;
    int m_baud;
    int m_timeoutMs = 0;
    int m_retries = 0;
    // The wait beyond the wire is the adapter's, the gauge's or a network's, whatever the
    // rate: learned once for the run, while the wire time is taken at each request's rate.
    AutoTimeout m_learned{0};
    std::map<std::uint8_t, GaugeTiming> m_gauges;
    // The last exchange, when it timed out: its request and when its last try went out.
    std::optional<Request> m_timedOut;
    LineClock::time_point m_timedOutSent{};
    LineClock::time_point m_timedOutEnded{};
    LineClock::time_point m_lastSent{};
    std::function<void(int, int)> m_timeoutLearned;
    EchoMode m_echoMode = EchoMode::Auto;
    KnownEcho m_echo = KnownEcho::Unknown;
    std::function<void(const std::string&)> m_note;
    Expected m_expected;
    // Bytes read outside an exchange (between requests, while idle), not yet published.
    Bytes m_stray;
    LineClock::time_point m_quietUntil{};
    // When the last frame on the line ended: a request's last byte, or a byte received.
    LineClock::time_point m_lastOnLine{};
    SerialLine::WriteResult m_lastWrite = SerialLine::WriteResult::Done;
    int m_writeTimeoutMs = 0;
    ExchangeListeners m_exchange;
};
