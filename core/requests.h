// The five requests: prepare the receiver, build the frame with its CRC, record the
// expected reply, arm the threshold, send, and show the frame's hex text and a lamp.
#pragma once

#include "core/exchange_state.h"
#include "core/frames.h"
#include "core/main_view.h"
#include "core/serial_port.h"

#include <string>

class Requests {
public:
    Requests(ExchangeState& state, MainView& view, SerialPort& port);

    void prepareReceive();

    // Port-first: the port is tested before anything else.
    void DataQuery(const std::string& station, const std::string& function,
                   const std::string& start, const std::string& length);
    void ParamRead(const std::string& station, const std::string& function,
                   const std::string& start, int row);

    // Frame-first: the frame is built and shown even when the port is closed.
    void ParamWrite(const std::string& station, int row, float v);
    void AddressRead();
    void AddressChange(long long a, long long b);

private:
    void portFirst(ReplyKind kind, Frame frame);
    void frameFirst(ReplyKind kind, Frame frame, int replyLength, int threshold);
    void finishFrame(Frame& frame);
    void showSentText(const Frame& frame);

    ExchangeState& m_state;
    MainView& m_view;
    SerialPort& m_port;
};
