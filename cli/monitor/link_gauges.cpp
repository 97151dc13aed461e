#include "cli/monitor/link_gauges.h"

#include "cli/line/outcome.h"
#include "core/protocol/protocol.h"

LinkGauges::LinkGauges(GaugeLink& link, std::function<bool()> reopen,
                       std::chrono::milliseconds every, std::function<void(bool lost)> told)
    : m_link(link), m_reopen(std::move(reopen)), m_every(every), m_told(std::move(told)) {}

bool LinkGauges::reopenIfDue() {
    if (!m_gone)
        return true;
    const auto now = Clock::now();
    if (now < m_nextReopen)
        return false;
    m_nextReopen = now + m_every;
    if (!m_reopen())
        return false;
    m_gone = false;
    m_told(false);
    return true;
}

GaugeAnswer LinkGauges::read(int address) {
    if (m_gone && !reopenIfDue())
        return {MonitorRecord::Status::PortLost, std::nullopt, {}};
    const Outcome o = m_link.exchange(dataQuery(static_cast<std::uint8_t>(address), 3, 0, 1));
    switch (o.result) {
    case Outcome::Result::Reply: {
        const auto count = o.reading.rainCount();
        if (!count || *count == kNoValue)
            return {MonitorRecord::Status::Invalid, std::nullopt, "no rain count (65535)"};
        return {MonitorRecord::Status::Ok, count, {}};
    }
    case Outcome::Result::NoReply:
        return {MonitorRecord::Status::Timeout, std::nullopt, {}};
    case Outcome::Result::Invalid:
    case Outcome::Result::Exception:
        return {MonitorRecord::Status::Invalid, std::nullopt, describeOutcome(o)};
    case Outcome::Result::LineFailed:
        m_gone = true;
        m_nextReopen = Clock::now(); // the first try at the next turn
        m_told(true);
        return {MonitorRecord::Status::PortLost, std::nullopt, {}};
    case Outcome::Result::Interrupted:
        return {MonitorRecord::Status::Timeout, std::nullopt, {}, true};
    }
    return {MonitorRecord::Status::Invalid, std::nullopt, "unknown outcome"};
}
