#include "reply_handler.h"

#include "hex_text.h"

#include <climits>
#include <string>

namespace {

constexpr std::uint32_t kBlack = 0x000000;
constexpr unsigned kNoValue = 0xFFFF;

// Register value at index i (high byte) and i + 1 (low byte), when the block holds
// both; a byte beyond the block is never read.
std::optional<unsigned> wordAt(const Bytes& block, std::size_t i) {
    if (i + 1 >= block.size())
        return std::nullopt;
    return block[i] * 256U + block[i + 1];
}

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
    int k = 0;
    for (int i = 3; i <= m_state.replyLength - 3; i += 2, ++k) {
        // Registers that a short block does not cover are left out, not counted:
        // in the upload mode a stale, longer expected length is common.
        const auto value = wordAt(block, static_cast<std::size_t>(i));
        if (!value)
            break;
        if (k == 0) {
            m_view.setText(box(Box::txtValue, 0), std::to_string(*value));
            m_view.setTextColor(box(Box::txtValue, 0), kBlack);
        } else if (*value != kNoValue) {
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
