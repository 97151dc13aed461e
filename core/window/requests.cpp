#include "core/window/requests.h"

#include "core/protocol/hex_text.h"
#include "core/protocol/number.h"
#include "core/window/core_texts.h"

namespace {

// Guarded byte: a text that is not a number, or a value that does not fit, leaves
// the byte at the 0 the frame started with.
std::uint8_t orZero(std::optional<std::uint8_t> byte) {
    return byte.value_or(0);
}

} // namespace

Requests::Requests(ExchangeState& state, MainView& view, GaugeSession& session)
    : m_state(state), m_view(view), m_session(session) {}

void Requests::DataQuery(const std::string& station, const std::string& function,
                         const std::string& start, const std::string& length) {
    portFirst(dataQuery(orZero(wholeByte(station)), orZero(roundedByte(function)),
                        orZero(wholeByte(start)), orZero(wholeByte(length))));
}

void Requests::ParamRead(const std::string& station, const std::string& function,
                         const std::string& start, int row) {
    portFirst(paramRead(orZero(wholeByte(station)), orZero(roundedByte(function)),
                        orZero(wholeByte(start, row + 1))));
}

void Requests::portFirst(const Request& request) {
    m_state.sentText.clear();
    m_view.setText(box(Box::txtState), "");
    if (!m_session.portOpenForRequest()) {
        m_view.showMessage(texts::kPortNotOpen);
        m_view.showLamp(Lamp::imgNotConnected);
        m_state.portReady = false;
        return;
    }
    m_view.showLamp(Lamp::ImgYellow);
    prepareReceive();
    m_session.expect(request);
    // A write that fails is a guarded step: skipped without a word, as on the old control.
    static_cast<void>(m_session.transmit());
    showSentText(request);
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
    frameFirst(paramWrite(*address, static_cast<std::uint16_t>(kParamWriteBase + row + 1), *word));
}

void Requests::AddressRead() {
    frameFirst(addressRead());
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
    frameFirst(addressChange(*current, *next));
}

void Requests::frameFirst(const Request& request) {
    m_state.replyKind = request.expect.kind;
    m_state.sentText.clear();
    m_view.setText(box(Box::txtState), "");
    prepareReceive();
    m_session.expect(request);
    showSentText(request);
    if (m_session.portOpenForRequest()) {
        m_view.showLamp(Lamp::imgConnected);
        static_cast<void>(m_session.transmit());
    } else {
        m_view.showLamp(Lamp::imgNotConnected);
    }
}

void Requests::showSentText(const Request& request) {
    m_state.sentText = sentHexText(toBytes(request.frame));
    m_view.setText(box(Box::txtCommand), m_state.sentText);
}
