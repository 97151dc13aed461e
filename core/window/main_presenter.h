// The window's presenter: the handlers of frmMain's buttons, lists, timer and port events
// over MainView, talking to the gauge through the session and keeping the port choice in
// a settings store. The composition owns the state and the session and runs each handler.
#pragma once

#include "core/session/exchange_state.h"
#include "core/session/gauge_session.h"
#include "core/settings/settings_store.h"
#include "core/window/main_view.h"
#include "core/window/operations.h"
#include "core/window/port_selection.h"
#include "core/window/reply_handler.h"
#include "core/window/requests.h"

class MainPresenter {
public:
    MainPresenter(ExchangeState& state, MainView& view, GaugeSession& session,
                  SettingsStore& settings)
        : m_requests(state, view, session), m_replies(state, view, session),
          m_operations(state, view, session, m_requests),
          m_portSelection(state, view, session.port(), settings) {}

    Operations& operations() { return m_operations; }
    PortSelection& portSelection() { return m_portSelection; }

private:
    Requests m_requests;
    ReplyHandler m_replies;
    Operations m_operations;
    PortSelection m_portSelection;
};
