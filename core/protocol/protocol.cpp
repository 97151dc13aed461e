#include "core/protocol/protocol.h"

#include "core/protocol/crc16.h"
#include "core/protocol/reply_words.h"

#include <algorithm>

namespace {

constexpr std::size_t kExceptionLength = 5;
// A write answered the Modbus way: the request itself comes back.
constexpr std::size_t kEchoLength = kFrameSize;

Request finish(RequestType type, Frame frame, std::uint16_t startRegister) {
    const std::uint16_t crc = crc16Modbus(frame.data(), 6);
    frame[6] = static_cast<std::uint8_t>(crc & 0xFF);
    frame[7] = static_cast<std::uint8_t>(crc >> 8);
    return Request{type, frame, expectationFor(type, frame), startRegister};
}

std::uint8_t high(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
std::uint8_t low(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

bool isWrite(RequestType type) {
    return type == RequestType::ParamWrite || type == RequestType::AddressChange;
}

bool crcHolds(const Bytes& block, std::size_t length) {
    return block.size() >= length && crcValid(Bytes(block.begin(), block.begin() + length));
}

// The received bytes agree with the request as far as both reach: the start of its echo.
bool echoSoFar(const Request& request, const Bytes& received) {
    const std::size_t n = std::min(received.size(), kEchoLength);
    return std::equal(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n),
                      request.frame.begin());
}

} // namespace

Expectation expectationFor(RequestType type, const Frame& frame) {
    switch (type) {
    case RequestType::DataQuery:
    case RequestType::ParamRead: {
        // Only byte 5 counts: the gauge's reply carries the register count in one byte.
        const int length = 5 + 2 * frame[5];
        return {type == RequestType::DataQuery ? ReplyKind::Data : ReplyKind::ParamRead, length,
                length};
    }
    case RequestType::ParamWrite:
        // The gauge's own reply to a write is 6 bytes; a plain Modbus echo is 8, and the
        // event then comes at its sixth byte.
        return {ReplyKind::ParamWrite, 6, 6};
    case RequestType::AddressRead:
        // Armed at 6, one byte short of the 7-byte reply, as the tool has always done: the
        // address sits in byte 3, so the event may come before the CRC has arrived.
        return {ReplyKind::Address, 7, 6};
    case RequestType::AddressChange:
        // The gauge answers from its old address with the new one in byte 3: 6 bytes.
        return {ReplyKind::Address, 6, 6};
    }
    return {};
}

Expectation uploadExpectation() {
    return {ReplyKind::Data, 11, 11}; // 5 + 2 x 3 registers
}

Expectation startupExpectation() {
    return {ReplyKind::None, 11, 11};
}

Request dataQuery(std::uint8_t station, std::uint8_t function, std::uint16_t start,
                  std::uint16_t count) {
    return finish(RequestType::DataQuery,
                  {station, function, high(start), low(start), high(count), low(count)}, start);
}

Request paramRead(std::uint8_t station, std::uint8_t function, std::uint16_t reg) {
    return finish(RequestType::ParamRead, {station, function, high(reg), low(reg), 0x00, 0x01},
                  reg);
}

Request paramWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value) {
    return finish(RequestType::ParamWrite,
                  {station, kFnWriteSingle, high(reg), low(reg), high(value), low(value)}, reg);
}

Request addressRead() {
    return finish(RequestType::AddressRead,
                  {kAddressReadStation, kFnAddressRead, 0x02, 0x00, 0x00, 0x01}, 0x0200);
}

Request addressChange(std::uint8_t current, std::uint8_t next) {
    return finish(
        RequestType::AddressChange,
        {current, kFnWriteSingle, high(kAddressRegister), low(kAddressRegister), 0x00, next},
        kAddressRegister);
}

std::optional<std::uint16_t> Reading::rainCount() const {
    if (kind != ReplyKind::Data || startRegister != 0 || registers.empty())
        return std::nullopt;
    return registers.front();
}

Reading decode(const Bytes& block, const Expectation& expected, std::uint16_t startRegister) {
    Reading r;
    r.kind = expected.kind;
    r.block = block;
    r.crcOk = crcValid(block);
    r.startRegister = startRegister;
    if (block.size() >= 3 && (block[1] & 0x80))
        r.exception = block[2];
    switch (expected.kind) {
    case ReplyKind::Data:
        r.registers = dataRegisters(block, expected.length);
        break;
    case ReplyKind::ParamRead:
        r.value = wordAt(block, 3);
        break;
    case ReplyKind::Address:
        if (block.size() > 3)
            r.address = block[3];
        break;
    default:
        break;
    }
    return r;
}

std::string rainMm(unsigned count) {
    // Whole arithmetic keeps 0.2 x 3 from printing as 0.6000000001.
    return std::to_string(count / 5) + '.' + std::to_string(count % 5 * 2);
}

std::size_t completeLength(const Request& request, const Bytes& received) {
    const auto length = static_cast<std::size_t>(request.expect.length);
    if (received.size() >= 2 && (received[1] & 0x80) && received.size() >= kExceptionLength)
        return kExceptionLength;
    if (isWrite(request.type)) {
        // Both shapes start alike; the CRC after six bytes tells the short form. Where the
        // written value happens to be the CRC of the request's first four bytes (coefficient
        // 10046 at address 2) the echo's first six are a valid short form too: they complete
        // it, and the caller reads on for a frame gap, where two more bytes that make the
        // request whole show it was the echo.
        if (echoSoFar(request, received)) {
            if (received.size() >= kEchoLength)
                return kEchoLength;
            return received.size() >= length && crcHolds(received, length) ? length : 0;
        }
        if (received.size() >= length && crcHolds(received, length))
            return length;
        if (received.size() >= kEchoLength)
            return kEchoLength;
        return 0;
    }
    return received.size() >= length ? length : 0;
}

ReplyCheck checkReply(const Request& request, const Bytes& block) {
    const Frame& f = request.frame;
    if (block.size() >= kExceptionLength && (block[1] & 0x80)) {
        if (!crcHolds(block, kExceptionLength))
            return {ReplyProblem::BadCrc, kExceptionLength};
        if (block[0] != f[0])
            return {ReplyProblem::WrongSlave, kExceptionLength};
        if (block[1] != (f[1] | 0x80))
            return {ReplyProblem::WrongFunction, kExceptionLength};
        return {ReplyProblem::Exception, kExceptionLength};
    }
    std::size_t length = static_cast<std::size_t>(request.expect.length);
    // A write's block is read as the echo when it is the request come back, or when it
    // holds no valid short form (cut short or not).
    if (isWrite(request.type) &&
        ((block.size() >= kEchoLength && echoSoFar(request, block)) || !crcHolds(block, length)))
        length = kEchoLength;
    if (block.size() < length)
        return {ReplyProblem::Short, block.size()};
    if (!crcHolds(block, length))
        return {ReplyProblem::BadCrc, length};
    if (block[0] != f[0])
        return {ReplyProblem::WrongSlave, length};
    if (block[1] != f[1])
        return {ReplyProblem::WrongFunction, length};
    switch (request.type) {
    case RequestType::DataQuery:
    case RequestType::ParamRead:
    case RequestType::AddressRead:
        if (block[2] != length - 5)
            return {ReplyProblem::WrongByteCount, length};
        break;
    case RequestType::ParamWrite:
    case RequestType::AddressChange:
        // Either shape names the register written: its high byte, then (echo) the low one.
        if (block[2] != f[2] ||
            (length == kEchoLength && (block[3] != f[3] || block[4] != f[4] || block[5] != f[5])))
            return {ReplyProblem::WrongByteCount, length};
        break;
    }
    if (block.size() > length)
        return {ReplyProblem::Trailing, length};
    return {ReplyProblem::None, length};
}

std::string exceptionName(std::uint8_t code) {
    switch (code) {
    case 1:
        return "illegal function";
    case 2:
        return "illegal data address";
    case 3:
        return "illegal data value";
    case 4:
        return "device failure";
    default:
        return "exception " + std::to_string(code);
    }
}
