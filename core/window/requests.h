// The five requests as the window makes them: the guarded bytes from the operator's
// texts, then the session arms and sends, while the window shows the frame's hex text and
// a lamp. Port-first requests test the port before anything else; frame-first ones build
// and show the frame even when the port is closed.
#pragma once

#include "core/session/exchange_state.h"
#include "core/session/gauge_session.h"
#include "core/window/main_view.h"

#include <string>

class Requests {
public:
    Requests(ExchangeState& state, MainView& view, GaugeSession& session);

    // The receiver emptied and disarmed before a frame is built: bytes of an earlier reply
    // must not be read as this one's.
    void prepareReceive() { m_session.prepareReceive(); }

    void DataQuery(const std::string& station, const std::string& function,
                   const std::string& start, const std::string& length);
    void ParamRead(const std::string& station, const std::string& function,
                   const std::string& start, int row);

    void ParamWrite(const std::string& station, int row, float v);
    void AddressRead();
    void AddressChange(long long a, long long b);

private:
    void portFirst(const Request& request);
    void frameFirst(const Request& request);
    void showSentText(const Request& request);

    ExchangeState& m_state;
    MainView& m_view;
    GaugeSession& m_session;
};
