// The whole tool as the program runs it: the serial layer, the window and its handlers
// over one program directory (where comm.set and the COMn links live). main, the
// end-to-end tests and the bench all build it here, so they run the same wiring.
#pragma once

#include "form_handlers.h"
#include "frm_main.h"
#include "handler_gate.h"
#include "qt_serial_port.h"

#include <QString>

class GaugeTool {
public:
    // Builds everything; start-up is Form_Load(), left to the caller so that it can be
    // timed or prepared for.
    explicit GaugeTool(const QString& programDir)
        : m_port(programDir, m_gate),
          m_handlers(m_window, m_port, m_gate, programDir.toStdString()) {}

    void Form_Load() { m_handlers.Form_Load(); }

    HandlerGate& gate() { return m_gate; }
    QtSerialPort& port() { return m_port; }
    FrmMain& window() { return m_window; }
    FormHandlers& handlers() { return m_handlers; }

private:
    // Declared in the order they depend on each other; destroyed the other way round.
    HandlerGate m_gate;
    QtSerialPort m_port;
    FrmMain m_window;
    FormHandlers m_handlers;
};
