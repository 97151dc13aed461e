#include "form_handlers.h"

#include "frm_main.h"

FormHandlers::FormHandlers(FrmMain& window, SerialPort& port, HandlerGate& gate,
                           std::filesystem::path programDir, QObject* parent)
    : QObject(parent), m_window(window), m_port(port), m_gate(gate),
      m_requests(m_state, window, port), m_replies(m_state, window, port),
      m_operations(m_state, window, port, m_requests),
      m_portSelection(m_state, window, port, std::move(programDir)) {
    connectHandlers();
}

template <typename Fn> void FormHandlers::run(Fn&& handler) {
    HandlerGate::Scope scope(m_gate);
    handler();
}

void FormHandlers::Form_Load() {
    run([this] { m_portSelection.Form_Load(); });
}

void FormHandlers::connectHandlers() {
    m_port.setOnComm([this] { run([this] { m_replies.MSComm1_OnComm(); }); });

    FrmMain* w = &m_window;
    connect(w, &FrmMain::combo1Chosen, this,
            [this] { run([this] { m_portSelection.Combo1_Click(); }); });
    connect(w, &FrmMain::cmdComClicked, this,
            [this] { run([this] { m_portSelection.cmdCom_Click(); }); });
    connect(w, &FrmMain::comDoOnceClicked, this,
            [this] { run([this] { m_operations.comDoOnce_Click(); }); });
    connect(w, &FrmMain::cmdOneMClicked, this,
            [this] { run([this] { m_operations.cmdOneM_Click(); }); });
    connect(w, &FrmMain::cmdStopOnceClicked, this,
            [this] { run([this] { m_operations.cmdStopOnce_Click(); }); });
    connect(w, &FrmMain::command1Clicked, this,
            [this] { run([this] { m_operations.Command1_Click(); }); });
    connect(w, &FrmMain::cmdREADClicked, this,
            [this](int i) { run([this, i] { m_operations.cmdREAD_Click(i); }); });
    connect(w, &FrmMain::cmdSetClicked, this,
            [this](int i) { run([this, i] { m_operations.cmdSet_Click(i); }); });
    connect(w, &FrmMain::cmdReadAddClicked, this,
            [this] { run([this] { m_operations.cmdReadAdd_Click(); }); });
    connect(w, &FrmMain::cmdChangeIDClicked, this,
            [this] { run([this] { m_operations.cmdChangeID_Click(); }); });
    connect(w, &FrmMain::timer2Ticked, this, [this] {
        // A tick that falls due while a message box is open is dropped, not queued:
        // a box that stays wrong then shows one message at a time.
        if (m_gate.busy())
            return;
        run([this] { m_operations.Timer2_Timer(); });
    });
}
