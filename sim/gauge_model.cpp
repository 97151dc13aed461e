// Register map and request handling of the simulated gauge.
#include "sim/gauge_model.h"

#include "core/protocol/crc16.h"

#include <utility>

namespace sim {

namespace {
std::uint16_t word(const Bytes& frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] << 8 | frame[at + 1]);
}
void appendWord(Bytes& frame, std::uint16_t value) {
    frame.push_back(static_cast<std::uint8_t>(value >> 8));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}
} // namespace

std::optional<Bytes> GaugeModel::handle(const Bytes& request) {
    // The shortest Modbus frame: address, function, CRC.
    if (request.size() < 4 || !crcValid(request))
        return std::nullopt;
    const std::uint8_t station = request[0];
    const std::uint8_t function = request[1];
    if (station == kBroadcastStation) {
        // Every slave carries a broadcast write out and none answers it.
        if (function == kFnWriteSingle && request.size() == kRequestSize)
            (void)writeSingle(request);
        return std::nullopt;
    }
    if (request.size() != kRequestSize) {
        // A function the gauge does not know, framed by silence. A frame of a known function
        // with the wrong length is broken, and a slave stays silent on broken frames.
        if (station != m_address || function == kFnReadHolding || function == kFnWriteSingle ||
            function == kFnAddressRead)
            return std::nullopt;
        return exception(function, kExIllegalFunction);
    }
    // The address read goes to a station of its own, so that a gauge whose address has been
    // forgotten still answers; the body of that request is not looked at.
    if (station == kAddressReadStation && function == kFnAddressRead)
        return withCrc({kAddressReadStation, kFnAddressRead, 0x02, m_address, 0x00});
    if (station != m_address)
        return std::nullopt;
    switch (function) {
    case kFnReadHolding:
        return readHolding(request);
    case kFnWriteSingle:
        return writeSingle(request);
    default:
        return exception(function, kExIllegalFunction);
    }
}

std::optional<Bytes> GaugeModel::readHolding(const Bytes& request) const {
    const std::uint16_t start = word(request, 2);
    const std::uint16_t count = word(request, 4);
    if (count == 0 || count > kMaxReadCount)
        return exception(kFnReadHolding, kExIllegalValue);
    if (start + count > 0x10000)
        return exception(kFnReadHolding, kExIllegalAddress);
    Bytes reply{m_address, kFnReadHolding, static_cast<std::uint8_t>(2 * count)};
    for (std::uint32_t reg = start; reg < start + count; ++reg)
        appendWord(reply, readRegister(static_cast<std::uint16_t>(reg)));
    return withCrc(reply);
}

std::optional<Bytes> GaugeModel::writeSingle(const Bytes& request) {
    const std::uint16_t reg = word(request, 2);
    const std::uint16_t value = word(request, 4);
    switch (reg) {
    case kWriteCoefficient:
        if (!m_ignoresCoefficient)
            m_coefficient = value;
        return request; // the standard reply to function 6 is the request itself
    case kWriteClear:
        // Any value clears: the gauge treats the write itself as the command.
        m_rainCount = 0;
        return request;
    case kWriteAddress: {
        if (value < kMinAddress || value > kMaxAddress)
            return exception(kFnWriteSingle, kExIllegalValue);
        // Not the usual echo: the gauge answers from its old address and puts the new one
        // where the tool reads it, byte 3.
        const std::uint8_t old = m_address;
        m_address = static_cast<std::uint8_t>(value);
        return withCrc({old, kFnWriteSingle, 0x0B, m_address});
    }
    default:
        return exception(kFnWriteSingle, kExIllegalAddress);
    }
}

Bytes GaugeModel::exception(std::uint8_t function, std::uint8_t code) const {
    return withCrc({m_address, static_cast<std::uint8_t>(function | 0x80), code});
}

Bytes GaugeModel::uploadFrame() const {
    Bytes frame{m_address, kFnReadHolding, 6};
    for (std::uint16_t reg = 0; reg < 3; ++reg)
        appendWord(frame, readRegister(reg));
    return withCrc(frame);
}

std::uint16_t GaugeModel::readRegister(std::uint16_t reg) const {
    switch (reg) {
    case kRegRainCount:
        return m_rainCount;
    case kRegIntensity:
        return m_intensity;
    case kRegSupply:
        return m_supply;
    case kRegCoefficient:
        return m_coefficient;
    case kRegClear:
        return 0; // a command, not a state: it always reads back as 0
    default:
        return kUnusedRegister;
    }
}

void GaugeModel::addTips(unsigned tips) {
    const std::uint32_t sum = (std::uint32_t{m_rainCount} + tips) % 0xFFFF;
    m_rainCount = static_cast<std::uint16_t>(sum);
}

void RequestFramer::feed(const std::uint8_t* data, std::size_t size) {
    m_buffer.insert(m_buffer.end(), data, data + size);
    m_block.insert(m_block.end(), data, data + size);
    // No Modbus RTU frame is longer: a master that never pauses cannot grow the block.
    if (m_block.size() > kMaxFrameSize) {
        m_block.erase(m_block.begin(), m_block.end() - kMaxFrameSize);
        m_blockTooLong = true;
    }
}

void RequestFramer::silence() {
    if (!m_blockTooLong && m_block.size() >= 4 && m_block.size() != kRequestSize &&
        crcValid(m_block))
        m_silenceFrame = m_block;
    m_buffer.clear();
    m_block.clear();
    m_blockTooLong = false;
}

void RequestFramer::reset() {
    m_buffer.clear();
    m_block.clear();
    m_blockTooLong = false;
    m_silenceFrame.reset();
}

std::optional<Bytes> RequestFramer::next() {
    if (m_silenceFrame)
        return std::exchange(m_silenceFrame, std::nullopt);
    while (m_buffer.size() >= kRequestSize) {
        Bytes candidate(m_buffer.begin(), m_buffer.begin() + kRequestSize);
        if (crcValid(candidate)) {
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + kRequestSize);
            // What follows the request starts the next block.
            m_block = m_buffer;
            m_blockTooLong = false;
            return candidate;
        }
        m_buffer.erase(m_buffer.begin());
        ++m_dropped;
    }
    return std::nullopt;
}

} // namespace sim
