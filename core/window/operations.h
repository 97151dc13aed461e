// The operator's buttons and the polling tick: the input tests, in the order the
// operators know them, in front of the requests.
#pragma once

#include "core/session/exchange_state.h"
#include "core/session/gauge_session.h"
#include "core/window/main_view.h"
#include "core/window/requests.h"

class Operations {
public:
    Operations(ExchangeState& state, MainView& view, GaugeSession& session, Requests& requests);

    void comDoOnce_Click();
    void cmdOneM_Click();
    void Timer2_Timer();
    void cmdStopOnce_Click();
    void Command1_Click();
    void cmdREAD_Click(int i);
    void cmdSet_Click(int i);
    void cmdReadAdd_Click();
    void cmdChangeID_Click();

    static constexpr int kMinInterval = 50;
    static constexpr int kMaxInterval = 60000;
    static constexpr int kMaxRegisters = 24;
    static constexpr long long kPollCountLimit = 65535;

private:
    std::string textOf(Box name, int index = BoxId::kNoIndex) const;
    long long pollCount() const;
    void resetCounters();

    ExchangeState& m_state;
    MainView& m_view;
    GaugeSession& m_session;
    Requests& m_requests;
};
