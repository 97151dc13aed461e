#include "cli/monitor/link_gauges.h"

#include "cli/line/outcome.h"
#include "core/protocol/protocol.h"

GaugeAnswer LinkGauges::read(int address) {
    if (portGone)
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
        portGone = true;
        return {MonitorRecord::Status::PortLost, std::nullopt, {}};
    case Outcome::Result::Interrupted:
        return {MonitorRecord::Status::Timeout, std::nullopt, {}, true};
    }
    return {MonitorRecord::Status::Invalid, std::nullopt, "unknown outcome"};
}
