#include "core/window/operations.h"

#include "core/protocol/number.h"
#include "core/window/core_texts.h"

Operations::Operations(ExchangeState& state, MainView& view, GaugeSession& session,
                       Requests& requests)
    : m_state(state), m_view(view), m_session(session), m_requests(requests) {}

std::string Operations::textOf(Box name, int index) const {
    return m_view.text(BoxId{name, index}).value_or(std::string{});
}

void Operations::comDoOnce_Click() {
    const std::string station = textOf(Box::txtStationID);
    const std::string function = textOf(Box::txtFunID);
    const std::string start = textOf(Box::txtStartID);
    const std::string length = textOf(Box::txtDataLength);
    const auto registers = readNumber(length);
    const char* failure = nullptr;
    if (!isNumber(station))
        failure = texts::kBadStation;
    else if (!isNumber(function))
        failure = texts::kBadFunction;
    else if (!registers)
        failure = texts::kBadLength;
    else if (!isNumber(start))
        failure = texts::kBadStart;
    else if (wholePart(*registers) < 1 || wholePart(*registers) > kMaxRegisters)
        failure = texts::kLengthRange;
    if (failure) {
        m_view.showMessage(failure);
        return;
    }
    m_requests.DataQuery(station, function, start, length);
}

void Operations::resetCounters() {
    m_view.setCaption(Label::lblCounter, "1");
    m_state.eventCount = 1;
    m_view.setCaption(Label::lblErrCounter, "1");
}

void Operations::cmdOneM_Click() {
    resetCounters();
    const auto interval = readNumber(textOf(Box::txtTimerSet));
    if (!interval || wholePart(*interval) < kMinInterval || wholePart(*interval) > kMaxInterval) {
        m_view.showMessage(texts::kBadInterval);
        return;
    }
    // The whole part is tested, the rounded value is used: 60000.6 runs at 60001 ms.
    m_view.setTimerInterval(static_cast<int>(roundHalfEven(*interval)));
    m_view.setTimerEnabled(true);
}

long long Operations::pollCount() const {
    return wholeNumber(m_view.caption(Label::lblCounter)).value_or(0);
}

void Operations::Timer2_Timer() {
    if (!isNumber(textOf(Box::txtDataLength)))
        m_view.setText(box(Box::txtDataLength), "1");
    if (pollCount() > kPollCountLimit)
        m_view.setCaption(Label::lblCounter, "0");
    if (!m_state.portReady)
        return;
    m_view.setCaption(Label::lblCounter, std::to_string(pollCount() + 1));
    comDoOnce_Click();
}

void Operations::cmdStopOnce_Click() {
    m_view.setTimerEnabled(false);
}

void Operations::Command1_Click() {
    m_session.listenForUploads();
}

void Operations::cmdREAD_Click(int i) {
    m_state.paramIndex = static_cast<std::int16_t>(i);
    m_requests.ParamRead(textOf(Box::txtStationID), textOf(Box::txtFunID), textOf(Box::txtStartID),
                         i);
}

void Operations::cmdSet_Click(int i) {
    const auto v = readFloat(textOf(Box::txtsetValue, i));
    // Text that is not a number gets the same message as a value out of range.
    if (!v || *v > 65535.0f || *v < -65535.0f) {
        m_view.showMessage(texts::kBadValue);
        return;
    }
    m_requests.ParamWrite(textOf(Box::txtStationID), i, *v);
}

void Operations::cmdReadAdd_Click() {
    m_requests.AddressRead();
}

void Operations::cmdChangeID_Click() {
    const auto current = wholeNumber(textOf(Box::txtSetID, 0));
    if (!current) {
        m_view.showMessage(texts::kBadCurrentAddress);
        return;
    }
    const auto next = wholeNumber(textOf(Box::txtSetID, 1));
    if (!next) {
        m_view.showMessage(texts::kBadNewAddress);
        return;
    }
    if (*current < 1 || *next < 1) {
        m_view.showMessage(texts::kAddressBelowOne);
        return;
    }
    if (*next > 35) {
        m_view.showMessage(texts::kAddressAbove35);
        return;
    }
    m_requests.AddressChange(*current, *next);
}
