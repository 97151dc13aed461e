// Start-up, the port list and "保存设置": bringing the serial line up and keeping the
// operator's choice of port and baud rate in comm.set.
#pragma once

#include "comm_settings.h"
#include "exchange_state.h"
#include "main_view.h"
#include "serial_port.h"

#include <filesystem>

class PortSelection {
public:
    PortSelection(ExchangeState& state, MainView& view, SerialPort& port,
                  std::filesystem::path programDir);

    void Form_Load();
    void Combo1_Click();
    void cmdCom_Click();
    void OpenOnComm();

    // What start-up assumes without a comm.set: the window's opening choices.
    static constexpr CommSettings kDefaults{4, 19200};
    static constexpr int kStartupLength = 11;

private:
    bool closeAndTakeChosenPort();
    void openChosenPort();
    std::string lineSettings() const;
    void reportStartupFailure();

    ExchangeState& m_state;
    MainView& m_view;
    SerialPort& m_port;
    std::filesystem::path m_settingsFile;
};
