#include "core/session/gauge_session.h"

#include "core/protocol/crc16.h"

#include <utility>

GaugeSession::GaugeSession(SerialPort& port, ExchangeState& state, Timer* timer)
    : m_port(port), m_state(state), m_timer(timer) {}

void GaugeSession::record(ExchangeRecord::Direction direction, const Bytes& bytes,
                          ExchangeRecord::Fate fate) {
    if (m_exchange.empty())
        return;
    ExchangeRecord r;
    r.direction = direction;
    r.bytes = bytes;
    r.expected = m_state.replyKind;
    r.replyLength = m_state.replyLength;
    r.startRegister = m_dataStart;
    r.fate = fate;
    for (const auto& fn : m_exchange)
        fn(r);
}

void GaugeSession::discardInput() {
    // Bytes that no receive event took (an exception reply below the threshold, a block cut
    // short) leave unread: take them first where someone records the exchange.
    if (!m_exchange.empty()) {
        if (!m_collected.empty())
            record(ExchangeRecord::Direction::Received, m_collected, ExchangeRecord::Fate::Dropped);
        if (m_port.inBufferCount() > 0) {
            if (const auto unread = m_port.input(); unread && !unread->empty())
                record(ExchangeRecord::Direction::Received, *unread, ExchangeRecord::Fate::Dropped);
        }
    }
    m_collected.clear();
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
    if (m_timer)
        m_timer->stop();
    m_awaiting = false;
    prepareReceive();
    Crc16(m_state, request.frame.data(), 5);
    m_current = request;
    if (request.type == RequestType::DataQuery)
        m_dataStart = request.startRegister;
    m_state.replyLength = static_cast<std::int16_t>(request.expect.length);
    m_port.setRThreshold(m_policy.collect ? 1 : request.expect.threshold);
    m_state.replyKind = request.expect.kind;
}

bool GaugeSession::transmit() {
    if (!m_port.setOutput(toBytes(m_current.frame)))
        return false;
    record(ExchangeRecord::Direction::Sent, toBytes(m_current.frame), ExchangeRecord::Fate::Shown);
    m_triesLeft = m_policy.retries;
    m_awaiting = true;
    armTimeout();
    return true;
}

void GaugeSession::listenForUploads() {
    if (m_timer)
        m_timer->stop();
    m_awaiting = false;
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
    if (m_policy.collect) {
        m_collected.insert(m_collected.end(), block.begin(), block.end());
        collect();
        return;
    }
    discardInput();
    deliver(block);
}

void GaugeSession::collect() {
    if (!m_awaiting || completeLength(m_current, m_collected) == 0)
        return;
    if (m_timer)
        m_timer->stop();
    m_awaiting = false;
    // The whole of what came is handed on: a checker tells the reply from trailing noise.
    const Bytes block = std::exchange(m_collected, {});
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
    if (!m_policy.collect)
        record(ExchangeRecord::Direction::Received, buffered, ExchangeRecord::Fate::Waiting);
}

void GaugeSession::armTimeout() {
    if (m_timer && m_policy.timeoutMs > 0)
        m_timer->start(m_policy.timeoutMs, [this] { timedOut(); });
}

void GaugeSession::timedOut() {
    if (!m_awaiting)
        return;
    if (m_triesLeft > 0) {
        --m_triesLeft;
        // A reply that comes during the pause is still this request's.
        m_timer->start(m_policy.gapMs, [this] { retry(); });
        return;
    }
    m_awaiting = false;
    discardInput();
    for (const auto& fn : m_timeout)
        fn(m_current);
}

void GaugeSession::retry() {
    if (!m_awaiting)
        return;
    discardInput();
    if (!m_port.setOutput(toBytes(m_current.frame))) {
        m_awaiting = false;
        for (const auto& fn : m_timeout)
            fn(m_current);
        return;
    }
    record(ExchangeRecord::Direction::Sent, toBytes(m_current.frame), ExchangeRecord::Fate::Shown);
    armTimeout();
}
