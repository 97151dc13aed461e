#include "core/requests.h"

#include "core/core_texts.h"
#include "core/crc16.h"
#include "core/hex_text.h"
#include "core/number.h"

namespace {

// Guarded byte: a text that is not a number, or a value that does not fit, leaves
// the byte at the 0 the frame started with.
std::uint8_t orZero(std::optional<std::uint8_t> byte) {
    return byte.value_or(0);
}

} // namespace

Requests::Requests(ExchangeState& state, MainView& view, SerialPort& port)
    : m_state(state), m_view(view), m_port(port) {}

void Requests::prepareReceive() {
    m_port.setInBufferCount(0);
    m_port.setInputLen(0);
    m_port.setInputMode(comInputModeBinary);
    m_port.setRThreshold(0);
}

void Requests::DataQuery(const std::string& station, const std::string& function,
                         const std::string& start, const std::string& length) {
    Frame frame{};
    frame[0] = orZero(wholeByte(station));
    frame[1] = orZero(roundedByte(function));
    frame[3] = orZero(wholeByte(start));
    frame[5] = orZero(wholeByte(length));
    portFirst(ReplyKind::Data, frame);
}

void Requests::ParamRead(const std::string& station, const std::string& function,
                         const std::string& start, int row) {
    Frame frame{};
    frame[0] = orZero(wholeByte(station));
    frame[1] = orZero(roundedByte(function));
    frame[3] = orZero(wholeByte(start, row + 1));
    frame[5] = 0x01;
    portFirst(ReplyKind::ParamRead, frame);
}

void Requests::portFirst(ReplyKind kind, Frame frame) {
    m_state.sentText.clear();
    m_view.setText(box(Box::txtState), "");
    if (!m_port.portOpen()) {
        m_view.showMessage(texts::kPortNotOpen);
        m_view.showLamp(Lamp::imgNotConnected);
        m_state.portReady = false;
        return;
    }
    m_view.showLamp(Lamp::ImgYellow);
    prepareReceive();
    finishFrame(frame);
    m_state.replyLength = static_cast<std::int16_t>(5 + 2 * frame[5]);
    m_port.setRThreshold(m_state.replyLength);
    m_state.setReplyKind(kind);
    m_port.setOutput(toBytes(frame));
    showSentText(frame);
}

void Requests::ParamWrite(const std::string& station, int row, float v) {
    // A frame-first request has no guard: bytes that cannot be represented stop it
    // before anything changes, instead of going out wrong.
    const auto address = wholeByte(station);
    if (!address) {
        m_view.showMessage(texts::kBadStation);
        return;
    }
    const auto word = paramWord(v);
    if (!word) {
        m_view.showMessage(texts::kBadValue);
        return;
    }
    const std::uint16_t reg = kParamWriteBase + static_cast<std::uint16_t>(row + 1);
    Frame frame{*address,
                kFnWriteSingle,
                static_cast<std::uint8_t>(reg >> 8),
                static_cast<std::uint8_t>(reg & 0xFF),
                static_cast<std::uint8_t>(*word >> 8),
                static_cast<std::uint8_t>(*word & 0xFF)};
    frameFirst(ReplyKind::ParamWrite, frame, 6, 6);
}

void Requests::AddressRead() {
    Frame frame{kAddressReadStation, kFnAddressRead, 0x02, 0x00, 0x00, 0x01};
    // Armed at 6, one byte short of the 7-byte reply, as the tool has always done:
    // the address sits in byte 3, so the event may come before the CRC has arrived.
    frameFirst(ReplyKind::Address, frame, 7, 6);
}

void Requests::AddressChange(long long a, long long b) {
    const auto current = asByte(static_cast<double>(a));
    if (!current) {
        m_view.showMessage(texts::kBadCurrentAddress);
        return;
    }
    const auto next = asByte(static_cast<double>(b));
    if (!next) {
        m_view.showMessage(texts::kAddressAbove35);
        return;
    }
    Frame frame{*current,
                kFnWriteSingle,
                static_cast<std::uint8_t>(kAddressRegister >> 8),
                static_cast<std::uint8_t>(kAddressRegister & 0xFF),
                0x00,
                *next};
    frameFirst(ReplyKind::Address, frame, 6, 6);
}

void Requests::frameFirst(ReplyKind kind, Frame frame, int replyLength, int threshold) {
    m_state.setReplyKind(kind);
    m_state.sentText.clear();
    m_view.setText(box(Box::txtState), "");
    prepareReceive();
    finishFrame(frame);
    m_state.replyLength = static_cast<std::int16_t>(replyLength);
    m_state.sentText = sentHexText(toBytes(frame));
    m_port.setRThreshold(threshold);
    m_view.setText(box(Box::txtCommand), m_state.sentText);
    if (m_port.portOpen()) {
        m_view.showLamp(Lamp::imgConnected);
        m_port.setOutput(toBytes(frame));
    } else {
        m_view.showLamp(Lamp::imgNotConnected);
    }
}

void Requests::finishFrame(Frame& frame) {
    Crc16(m_state, frame.data(), 5);
    frame[6] = static_cast<std::uint8_t>(m_state.HiByte);
    frame[7] = m_state.LoByte;
}

void Requests::showSentText(const Frame& frame) {
    m_state.sentText = sentHexText(toBytes(frame));
    m_view.setText(box(Box::txtCommand), m_state.sentText);
}
