// One exchange with the gauge at a time, for every front end: arms the receiver for a
// request, sends it, reads what comes back under what the request expects, and publishes
// every frame sent and every block received (onExchange) and every decoded block
// (onReading). The window's session takes replies as they come, exactly at the armed
// threshold; the command line turns on checked replies with a time-out and retries.
#pragma once

#include "core/protocol/protocol.h"
#include "core/session/exchange_record.h"
#include "core/session/exchange_state.h"
#include "core/session/serial_port.h"
#include "core/session/timer.h"

#include <cstdint>
#include <functional>
#include <vector>

struct ResponsePolicy {
    // 0: no time-out, replies are taken whenever the threshold is reached.
    int timeoutMs = 0;
    // Sends after the first one, when a reply does not come in time.
    int retries = 0;
    // Silence before a retry, so that requests never follow each other in a burst.
    int gapMs = 0;
    // Collect bytes until the reply is complete (its length, an exception or a write's
    // echo) instead of taking the block that reaches the armed threshold.
    bool collect = false;
};

class GaugeSession {
public:
    // state is the exchange state the request writes (CRC bytes, replyKind, replyLength);
    // timer may be null when the policy never has a time-out.
    GaugeSession(SerialPort& port, ExchangeState& state, Timer* timer = nullptr);

    void setPolicy(const ResponsePolicy& policy) { m_policy = policy; }

    SerialPort& port() { return m_port; }
    // Whether a request can go out now; a closed port is told that a request found it
    // closed, so that the serial layer can say why once.
    [[nodiscard]] bool portOpenForRequest();
    // The request the next block is read for.
    const Request& current() const { return m_current; }

    // Empties the receiver: buffer, InputLen 0, binary mode, threshold 0. Bytes that were
    // still buffered are published as dropped.
    void prepareReceive();
    // Arms the receiver for request and records what it expects; sends nothing.
    void expect(const Request& request);
    // Sends the frame of the request last expected; false when the port is closed or the
    // write fails (nothing is published then).
    [[nodiscard]] bool transmit();
    [[nodiscard]] bool send(const Request& request) {
        expect(request);
        return transmit();
    }
    // Sends nothing; every block of the upload frame's length is read as a data reply.
    void listenForUploads();

    // The port's event handler.
    void MSComm1_OnComm();

    // Bytes that arrived but left the buffer below the threshold (from the port).
    void bytesWaiting(const Bytes& buffered);

    void onPortEvent(std::function<void(int event)> fn) { m_portEvent.push_back(std::move(fn)); }
    void onExchange(std::function<void(const ExchangeRecord&)> fn) {
        m_exchange.push_back(std::move(fn));
    }
    void onReading(std::function<void(const Reading&)> fn) { m_reading.push_back(std::move(fn)); }
    // After the last try of a request went unanswered.
    void onTimeout(std::function<void(const Request&)> fn) { m_timeout.push_back(std::move(fn)); }

private:
    void discardInput();
    void record(ExchangeRecord::Direction direction, const Bytes& bytes, ExchangeRecord::Fate fate);
    void deliver(const Bytes& block);
    void collect();
    void armTimeout();
    void timedOut();
    void retry();

    SerialPort& m_port;
    ExchangeState& m_state;
    Timer* m_timer;
    ResponsePolicy m_policy;
    Request m_current;
    Bytes m_collected;
    // The start register of the last data query: an upload is numbered from it.
    std::uint16_t m_dataStart = 0;
    int m_triesLeft = 0;
    bool m_awaiting = false;

    std::vector<std::function<void(int)>> m_portEvent;
    std::vector<std::function<void(const ExchangeRecord&)>> m_exchange;
    std::vector<std::function<void(const Reading&)>> m_reading;
    std::vector<std::function<void(const Request&)>> m_timeout;
};
