// The window's composition: owns the exchange state, the session and the presenter's four
// parts (requests, reply handling, operations, port selection) over MainView, and runs every
// handler inside the "a handler is running" scope so that port events wait.
#pragma once

#include "core/session/exchange_state.h"
#include "core/session/gauge_session.h"
#include "core/session/handler_gate.h"
#include "core/window/operations.h"
#include "core/window/port_selection.h"
#include "core/window/reply_handler.h"
#include "core/window/requests.h"
#include "serial/comm_settings_file.h"

#include <QObject>

#include <filesystem>

class FrmMain;
class SerialPort;

class FormHandlers : public QObject {
    Q_OBJECT
public:
    FormHandlers(FrmMain& window, SerialPort& port, HandlerGate& gate,
                 std::filesystem::path programDir, QObject* parent = nullptr);

    // Runs the load handler; call once, before the window is shown.
    void Form_Load();

    // Every front end beside the window (the log, the chart) subscribes here.
    GaugeSession& session() { return m_session; }
    const ExchangeState& state() const { return m_state; }

private:
    void connectHandlers();
    template <typename Fn> void run(Fn&& handler);

    FrmMain& m_window;
    SerialPort& m_port;
    HandlerGate& m_gate;
    ExchangeState m_state;
    CommSettingsFile m_settings;
    GaugeSession m_session;
    // The reply handler takes the session's replies from its construction on; operations
    // send through the requests, so these come after the session and in this order.
    Requests m_requests;
    ReplyHandler m_replies;
    Operations m_operations;
    PortSelection m_portSelection;
};
