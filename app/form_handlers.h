// The window's handlers: owns the exchange state and the core's objects, and runs
// every handler inside the "a handler is running" scope so that port events wait.
#pragma once

#include "core/exchange_state.h"
#include "core/handler_gate.h"
#include "core/operations.h"
#include "core/reply_handler.h"
#include "core/requests.h"
#include "serial/port_selection.h"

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

    const ExchangeState& state() const { return m_state; }

private:
    void connectHandlers();
    template <typename Fn> void run(Fn&& handler);

    FrmMain& m_window;
    SerialPort& m_port;
    HandlerGate& m_gate;
    ExchangeState m_state;
    Requests m_requests;
    ReplyHandler m_replies;
    Operations m_operations;
    PortSelection m_portSelection;
};
