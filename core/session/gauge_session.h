// One exchange with the gauge at a time, for the window and what listens to it: arms the
// receiver for a request, sends it, reads what comes back under what the request expects,
// and publishes every frame sent and every block received (onExchange) and every decoded
// block (onReading). Replies are taken as they come, exactly at the armed threshold, with
// no time-out: the window's way. (The command line has its own blocking exchange.)
#pragma once

#include "core/protocol/protocol.h"
#include "core/session/exchange_record.h"
#include "core/session/exchange_state.h"
#include "core/session/serial_port.h"

#include <cstdint>
#include <functional>
#include <vector>

class GaugeSession {
public:
    // state is the exchange state the request writes (CRC bytes, replyKind, replyLength).
    GaugeSession(SerialPort& port, ExchangeState& state);

    SerialPort& port() { return m_port; }
    // Whether a request can go out now; a closed port is told that a request found it
    // closed, so that the serial layer can say why once.
    [[nodiscard]] bool portOpenForRequest();
    // The request the next block is read for.
    const Request& current() const { return m_current; }

    // Empties the receiver: buffer, InputLen 0, binary mode, threshold 0. Bytes that were
    // still buffered are published as dropped.
    void prepareReceive();
    // Arms the receiver for request and records what it expects; sends nothing. The receiver
    // is emptied first by prepareReceive(), a step of its own in the window's requests.
    void expect(const Request& request);
    // Sends the frame of the request last expected; false when the port is closed or the
    // write fails (nothing is published then).
    [[nodiscard]] bool transmit();
    [[nodiscard]] bool send(const Request& request) {
        prepareReceive();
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

private:
    void discardInput();
    void record(ExchangeRecord::Direction direction, const Bytes& bytes, ExchangeRecord::Fate fate);
    void deliver(const Bytes& block);

    SerialPort& m_port;
    ExchangeState& m_state;
    Request m_current;
    // The start register of the last data query: an upload is numbered from it.
    std::uint16_t m_dataStart = 0;

    std::vector<std::function<void(int)>> m_portEvent;
    ExchangeListeners m_exchange;
    std::vector<std::function<void(const Reading&)>> m_reading;
};
