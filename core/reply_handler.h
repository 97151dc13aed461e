// The port's event handler: the only place where received bytes are consumed. What a
// block means is decided by the kind of the last request alone.
#pragma once

#include "core/bytes.h"
#include "core/exchange_state.h"
#include "core/main_view.h"
#include "core/serial_port.h"

class ReplyHandler {
public:
    ReplyHandler(ExchangeState& state, MainView& view, SerialPort& port);

    void MSComm1_OnComm();

private:
    void countEvent();
    void handleData(const Bytes& block);
    void handleParamRead(const Bytes& block);
    void handleAddress(const Bytes& block);

    ExchangeState& m_state;
    MainView& m_view;
    SerialPort& m_port;
};
