// The monitor's gauges as the serial link reads them: one data query per gauge, its answer
// made what a record says (a count, a time-out, an invalid reply, a lost line).
#pragma once

#include "cli/line/gauge_link.h"
#include "cli/monitor/station_monitor.h"

// A lost line stays lost until the command reopens it.
class LinkGauges : public GaugeSource {
public:
    explicit LinkGauges(GaugeLink& link) : m_link(link) {}
    bool portGone = false;

    GaugeAnswer read(int address) override;

private:
    GaugeLink& m_link;
};
