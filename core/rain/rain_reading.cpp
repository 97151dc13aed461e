#include "core/rain/rain_reading.h"

#include "core/protocol/crc16.h"
#include "core/protocol/reply_words.h"

#include <algorithm>

namespace {

constexpr std::uint8_t kFnUpload = 0x03;
constexpr std::uint16_t kUploadRegisters = 3;

// The gauge the request speaks to, where it names one: after an address change the gauge
// answers at the new address, and the address read's 0xFA names none.
std::optional<std::uint8_t> gaugeOf(const Request& sent) {
    if (sent.expect.kind == ReplyKind::None)
        return std::nullopt;
    switch (sent.type) {
    case RequestType::AddressRead:
        return std::nullopt;
    case RequestType::AddressChange:
        return sent.frame[5];
    default:
        return sent.frame[0];
    }
}

} // namespace

RainReading rainReading(const Request& sent, const Bytes& block) {
    if (sent.type == RequestType::DataQuery && sent.expect.kind == ReplyKind::Data &&
        checkReply(sent, block).problem == ReplyProblem::None) {
        if (sent.startRegister != 0)
            return {RainReading::Kind::OtherRegisters, 0};
        return {RainReading::Kind::Count, *wordAt(block, 3)};
    }
    if (block.empty())
        return {};
    const std::uint8_t station = gaugeOf(sent).value_or(block[0]);
    const Request upload = dataQuery(station, kFnUpload, 0, kUploadRegisters);
    if (checkReply(upload, block).problem != ReplyProblem::None)
        return {};
    return {RainReading::Kind::Count, *wordAt(block, 3)};
}

std::optional<Request> sentRequest(ReplyKind expected, const Bytes& frame) {
    if (frame.size() != kFrameSize || !crcValid(frame))
        return std::nullopt;
    Request r;
    std::copy(frame.begin(), frame.end(), r.frame.begin());
    switch (expected) {
    case ReplyKind::Data:
        r.type = RequestType::DataQuery;
        break;
    case ReplyKind::ParamRead:
        r.type = RequestType::ParamRead;
        break;
    case ReplyKind::ParamWrite:
        r.type = RequestType::ParamWrite;
        break;
    case ReplyKind::Address:
        r.type = frame[1] == kFnAddressRead ? RequestType::AddressRead : RequestType::AddressChange;
        break;
    default:
        return std::nullopt;
    }
    r.expect = expectationFor(r.type, r.frame);
    r.startRegister = static_cast<std::uint16_t>(frame[2] << 8 | frame[3]);
    return r;
}
