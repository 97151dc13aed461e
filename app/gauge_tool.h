// The whole tool as the program runs it: the serial layer, the window and its handlers
// over one program directory (where comm.set and the COMn links live). main, the
// end-to-end tests and the bench all build it here, so they run the same wiring.
#pragma once

#include "app/exchange_log.h"
#include "app/form_handlers.h"
#include "app/live_rain_chart.h"
#include "core/session/handler_gate.h"
#include "serial/qt_serial_port.h"
#include "ui/frm_main.h"

#include <QString>

#include <memory>

class GaugeTool {
public:
    // Builds everything; start-up is Form_Load(), left to the caller so that it can be
    // timed or prepared for. With a logPath every frame sent and block received is
    // appended to that file.
    explicit GaugeTool(const QString& programDir, const QString& logPath = {})
        : m_port(programDir, m_gate), m_logFile(openLog(logPath)),
          m_handlers(m_window, m_port, m_gate, programDir.toStdString()) {
        if (m_logFile)
            recordExchanges(m_handlers.session(), *m_logFile);
    }

    void Form_Load() { m_handlers.Form_Load(); }

    HandlerGate& gate() { return m_gate; }
    QtSerialPort& port() { return m_port; }
    FrmMain& window() { return m_window; }
    FormHandlers& handlers() { return m_handlers; }
    LiveRainChart& chart() { return m_chart; }

private:
    // A log that cannot be opened has said so already; the tool then runs without one.
    static std::unique_ptr<ExchangeLogFile> openLog(const QString& path) {
        if (path.isEmpty())
            return nullptr;
        auto log = std::make_unique<ExchangeLogFile>(path);
        return log->isOpen() ? std::move(log) : nullptr;
    }

    // Declared in the order they depend on each other; destroyed the other way round.
    HandlerGate m_gate;
    QtSerialPort m_port;
    std::unique_ptr<ExchangeLogFile> m_logFile;
    FrmMain m_window;
    FormHandlers m_handlers;
    LiveRainChart m_chart{m_handlers.session(), m_window};
};
