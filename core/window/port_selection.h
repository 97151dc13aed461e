// Start-up, the port list and "保存设置": bringing the serial line up and keeping the
// operator's choice of port and baud rate in comm.set.
#pragma once

#include "core/session/exchange_state.h"
#include "core/session/serial_port.h"
#include "core/settings/comm_settings.h"
#include "core/settings/settings_store.h"
#include "core/window/main_view.h"

class PortSelection {
public:
    PortSelection(ExchangeState& state, MainView& view, SerialPort& port, SettingsStore& settings);

    void Form_Load();
    void Combo1_Click();
    void cmdCom_Click();
    void OpenOnComm();

    // What start-up assumes without a comm.set: the window's opening choices.
    static constexpr CommSettings kDefaults = kDefaultCommSettings;

    // Start-up's own reading of comm.set: the saved values, or kDefaults without a file.
    [[nodiscard]] static CommSettings savedOrDefaults(const CommSettingsRead& saved);
    // A saved rate of 0 runs the line at 9600.
    [[nodiscard]] static std::int16_t rateInUse(std::int16_t savedRate);
    // The line settings text: the rate, no parity, 8 data bits, 1 stop bit.
    [[nodiscard]] static std::string lineSettings(std::int16_t rate);

private:
    bool closeAndTakeChosenPort();
    void openChosenPort();
    void reportStartupFailure();

    ExchangeState& m_state;
    MainView& m_view;
    SerialPort& m_port;
    SettingsStore& m_settings;
};
