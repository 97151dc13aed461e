#include "core/reply_handler.h"

#include "core/hex_text.h"
#include "core/reply_words.h"

#include <climits>
#include <string>

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr unsigned kNoValue = 0xFFFF;

} // namespace

ReplyHandler::ReplyHandler(ExchangeState& state, MainView& view, SerialPort& port)
    : m_state(state), m_view(view), m_port(port) {}

void ReplyHandler::countEvent() {
    // A count at its limit stays there rather than wrapping negative.
    if (m_state.eventCount < INT_MAX)
        ++m_state.eventCount;
    m_view.setCaption(Label::lblErrCounter, std::to_string(m_state.eventCount));
}

void ReplyHandler::MSComm1_OnComm() {
    countEvent();
    if (m_port.commEvent() != comEvReceive)
        return;
    const Bytes block = m_port.input().value_or(Bytes{});
    m_port.setInBufferCount(0);
    m_view.setText(box(Box::txtState), receivedHexText(block));
    switch (static_cast<ReplyKind>(m_state.replyKind)) {
    case ReplyKind::Data:
        handleData(block);
        break;
    case ReplyKind::ParamRead:
        handleParamRead(block);
        break;
    case ReplyKind::Address:
        handleAddress(block);
        break;
    default:
        break;
    }
    m_view.showLamp(Lamp::imgConnected);
}

void ReplyHandler::handleData(const Bytes& block) {
    const std::vector<std::uint16_t> registers = dataRegisters(block, m_state.replyLength);
    for (std::size_t k = 0; k < registers.size(); ++k) {
        if (k == 0) {
            m_view.setText(box(Box::txtValue, 0), std::to_string(registers[0]));
            m_view.setTextColor(box(Box::txtValue, 0), kBlack);
        } else if (registers[k] != kNoValue) {
            countEvent();
        }
    }
    m_port.setInBufferCount(0);
    m_port.setInputLen(0);
    m_port.setInputMode(comInputModeBinary);
}

void ReplyHandler::handleParamRead(const Bytes& block) {
    if (const auto value = wordAt(block, 3))
        m_view.setText(box(Box::txtsetValue, m_state.paramIndex), std::to_string(*value));
}

void ReplyHandler::handleAddress(const Bytes& block) {
    if (block.size() <= 3)
        return;
    const std::string address = std::to_string(block[3]);
    m_view.setText(box(Box::txtSetID, 0), address);
    m_view.setText(box(Box::txtStationID), address);
}
