// The monitor's gauges as the serial link reads them: one data query per gauge, its answer
// made what a record says (a count, a time-out, an invalid reply, a lost line).
//
// A lost line is opened again from here, before a gauge's turn as well as between rounds:
// a round that overruns its period (many gauges, a slow rate) leaves no idle time, and the
// line must not wait for some.
#pragma once

#include "cli/line/gauge_link.h"
#include "cli/monitor/station_monitor.h"

#include <chrono>
#include <functional>

class LinkGauges : public GaugeSource {
public:
    using Clock = std::chrono::steady_clock;
    // reopen: opens the line again, false while it will not open; tried at once after a loss,
    // then at most once every `every`. told(true) when the line is lost, told(false) when it
    // is back.
    LinkGauges(GaugeLink& link, std::function<bool()> reopen, std::chrono::milliseconds every,
               std::function<void(bool lost)> told);

    GaugeAnswer read(int address) override;
    // Opens a lost line again when a try is due; true when the line is open.
    bool reopenIfDue();
    [[nodiscard]] bool portGone() const { return m_gone; }
    // When the next try to open a lost line is due.
    [[nodiscard]] Clock::time_point nextReopen() const { return m_nextReopen; }

private:
    GaugeLink& m_link;
    std::function<bool()> m_reopen;
    std::chrono::milliseconds m_every;
    std::function<void(bool)> m_told;
    bool m_gone = false;
    Clock::time_point m_nextReopen;
};
