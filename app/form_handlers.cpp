#include "app/form_handlers.h"

#include "ui/frm_main.h"

FormHandlers::FormHandlers(FrmMain& window, SerialPort& port, HandlerGate& gate,
                           std::filesystem::path programDir, QObject* parent)
    : QObject(parent), m_window(window), m_port(port), m_gate(gate),
      m_settings(std::move(programDir) / kCommSettingsFile), m_session(port, m_state),
      m_requests(m_state, window, m_session), m_replies(m_state, window, m_session),
      m_operations(m_state, window, m_session, m_requests),
      m_portSelection(m_state, window, m_session.port(), m_settings) {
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
    m_port.setOnComm([this] { run([this] { m_session.MSComm1_OnComm(); }); });
    m_port.setOnBytesWaiting([this](const Bytes& buffered) { m_session.bytesWaiting(buffered); });

    // One row a control: the window's signal and the handler it runs.
    struct Row {
        void (FrmMain::*signal)();
        void (*handler)(FormHandlers&);
    };
    static constexpr Row kRows[] = {
        {&FrmMain::combo1Chosen, [](FormHandlers& f) { f.m_portSelection.Combo1_Click(); }},
        {&FrmMain::cmdComClicked, [](FormHandlers& f) { f.m_portSelection.cmdCom_Click(); }},
        {&FrmMain::comDoOnceClicked, [](FormHandlers& f) { f.m_operations.comDoOnce_Click(); }},
        {&FrmMain::cmdOneMClicked, [](FormHandlers& f) { f.m_operations.cmdOneM_Click(); }},
        {&FrmMain::cmdStopOnceClicked, [](FormHandlers& f) { f.m_operations.cmdStopOnce_Click(); }},
        {&FrmMain::command1Clicked, [](FormHandlers& f) { f.m_operations.Command1_Click(); }},
        {&FrmMain::cmdReadAddClicked, [](FormHandlers& f) { f.m_operations.cmdReadAdd_Click(); }},
        {&FrmMain::cmdChangeIDClicked, [](FormHandlers& f) { f.m_operations.cmdChangeID_Click(); }},
    };
    for (const Row& row : kRows)
        connect(&m_window, row.signal, this,
                [this, handler = row.handler] { run([this, handler] { handler(*this); }); });

    connect(&m_window, &FrmMain::cmdREADClicked, this,
            [this](int i) { run([this, i] { m_operations.cmdREAD_Click(i); }); });
    connect(&m_window, &FrmMain::cmdSetClicked, this,
            [this](int i) { run([this, i] { m_operations.cmdSet_Click(i); }); });
    connect(&m_window, &FrmMain::timer2Ticked, this, [this] {
        // A tick that falls due while a message box is open is dropped, not queued:
        // a box that stays wrong then shows one message at a time.
        if (m_gate.busy())
            return;
        run([this] { m_operations.Timer2_Timer(); });
    });
}
