// What the window shows of the port's events: every event counted in lblErrCounter, and
// every block the session reads shown as hex text, in the fields its kind fills, and with
// the green lamp. What a block means is decided by the kind of the last request alone.
#pragma once

#include "core/session/exchange_state.h"
#include "core/session/gauge_session.h"
#include "core/window/main_view.h"

class ReplyHandler {
public:
    // Subscribes to session's port events and readings.
    ReplyHandler(ExchangeState& state, MainView& view, GaugeSession& session);

private:
    void countEvent();
    void show(const Reading& reading);
    void showData(const Reading& reading);

    ExchangeState& m_state;
    MainView& m_view;
};
