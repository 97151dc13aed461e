#include "core/session/gauge_session.h"

#include "core/protocol/crc16.h"
#include "core/session/request_crc.h"

GaugeSession::GaugeSession(SerialPort& port, ExchangeState& state) : m_port(port), m_state(state) {}

void GaugeSession::record(ExchangeRecord::Direction direction, const Bytes& bytes,
                          ExchangeRecord::Fate fate) {
    publishExchange(m_exchange, direction, bytes, fate, m_state.replyKind, m_state.replyLength,
                    m_dataStart);
}

void GaugeSession::discardInput() {
    // Bytes that no receive event took (an exception reply below the threshold, a block cut
    // short) leave unread: take them first where someone records the exchange.
    if (!m_exchange.empty() && m_port.inBufferCount() > 0) {
        if (const auto unread = m_port.input(); unread && !unread->empty())
            record(ExchangeRecord::Direction::Received, *unread, ExchangeRecord::Fate::Dropped);
    }
    m_port.setInBufferCount(0);
}

bool GaugeSession::portOpenForRequest() {
    if (m_port.portOpen())
        return true;
    m_port.requestWhileClosed();
    return false;
}

void GaugeSession::prepareReceive() {
    discardInput();
    m_port.setInputLen(0);
    m_port.setInputMode(comInputModeBinary);
    m_port.setRThreshold(0);
}

void GaugeSession::expect(const Request& request) {
    Crc16(m_state, request.frame.data(), 5);
    m_current = request;
    if (request.type == RequestType::DataQuery)
        m_dataStart = request.startRegister;
    m_state.replyLength = static_cast<std::int16_t>(request.expect.length);
    m_port.setRThreshold(request.expect.threshold);
    m_state.replyKind = request.expect.kind;
}

bool GaugeSession::transmit() {
    if (!m_port.setOutput(toBytes(m_current.frame)))
        return false;
    record(ExchangeRecord::Direction::Sent, toBytes(m_current.frame), ExchangeRecord::Fate::Shown);
    return true;
}

void GaugeSession::listenForUploads() {
    discardInput();
    m_port.setInputLen(0);
    m_port.setInputMode(comInputModeBinary);
    // replyLength stays as the last request left it: an upload is read under that length.
    m_port.setRThreshold(uploadExpectation().threshold);
    m_state.replyKind = ReplyKind::Data;
}

void GaugeSession::MSComm1_OnComm() {
    const int event = m_port.commEvent();
    for (const auto& fn : m_portEvent)
        fn(event);
    if (event != comEvReceive)
        return;
    const Bytes block = m_port.input().value_or(Bytes{});
    discardInput();
    deliver(block);
}

void GaugeSession::deliver(const Bytes& block) {
    record(ExchangeRecord::Direction::Received, block, ExchangeRecord::Fate::Shown);
    const Reading reading =
        decode(block, {m_state.replyKind, m_state.replyLength, 0},
               m_state.replyKind == ReplyKind::Data ? m_dataStart : m_current.startRegister);
    for (const auto& fn : m_reading)
        fn(reading);
    if (m_state.replyKind == ReplyKind::Data) {
        // Bytes that arrived while the block was handled are dropped.
        discardInput();
        m_port.setInputLen(0);
        m_port.setInputMode(comInputModeBinary);
    }
}

void GaugeSession::bytesWaiting(const Bytes& buffered) {
    record(ExchangeRecord::Direction::Received, buffered, ExchangeRecord::Fate::Waiting);
}
