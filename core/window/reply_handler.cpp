#include "core/window/reply_handler.h"

#include "core/protocol/hex_text.h"

#include <climits>
#include <string>

namespace {
constexpr std::uint32_t kBlack = 0x000000;
} // namespace

ReplyHandler::ReplyHandler(ExchangeState& state, MainView& view, GaugeSession& session)
    : m_state(state), m_view(view) {
    session.onPortEvent([this](int) { countEvent(); });
    session.onReading([this](const Reading& reading) { show(reading); });
}

void ReplyHandler::countEvent() {
    // A count at its limit stays there rather than wrapping negative.
    if (m_state.eventCount < INT_MAX)
        ++m_state.eventCount;
    m_view.setCaption(Label::lblErrCounter, std::to_string(m_state.eventCount));
}

void ReplyHandler::show(const Reading& reading) {
    m_view.setText(box(Box::txtState), receivedHexText(reading.block));
    switch (reading.kind) {
    case ReplyKind::Data:
        showData(reading);
        break;
    case ReplyKind::ParamRead:
        if (reading.value)
            m_view.setText(box(Box::txtsetValue, m_state.paramIndex),
                           std::to_string(*reading.value));
        break;
    case ReplyKind::Address:
        if (reading.address) {
            const std::string address = std::to_string(*reading.address);
            m_view.setText(box(Box::txtSetID, 0), address);
            m_view.setText(box(Box::txtStationID), address);
        }
        break;
    default:
        break;
    }
    m_view.showLamp(Lamp::imgConnected);
}

void ReplyHandler::showData(const Reading& reading) {
    for (std::size_t k = 0; k < reading.registers.size(); ++k) {
        if (k == 0) {
            m_view.setText(box(Box::txtValue, 0), std::to_string(reading.registers[0]));
            m_view.setTextColor(box(Box::txtValue, 0), kBlack);
        } else if (reading.registers[k] != kNoValue) {
            countEvent();
        }
    }
}
