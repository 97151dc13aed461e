// The simulated rain gauge as a Modbus RTU slave: its registers and the reply to each request.
#pragma once

#include "core/protocol/bytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sim {

constexpr std::size_t kRequestSize = 8;
constexpr std::size_t kMaxFrameSize = 256; // the longest Modbus RTU frame
constexpr std::uint8_t kDefaultAddress = 1;
constexpr std::uint8_t kMinAddress = 1;
constexpr std::uint8_t kMaxAddress = 35;
constexpr std::uint16_t kDefaultCoefficient = 500;
constexpr std::uint16_t kDefaultSupply = 120; // 12.0 V, what a bench power supply gives
constexpr std::uint16_t kUnusedRegister = 0xFFFF;
constexpr std::uint16_t kMaxReadCount = 125; // the Modbus limit for one read

// Register numbers as function 3 reads them.
constexpr std::uint16_t kRegRainCount = 0;
constexpr std::uint16_t kRegIntensity = 1;
constexpr std::uint16_t kRegSupply = 2;
constexpr std::uint16_t kRegCoefficient = 5;
constexpr std::uint16_t kRegClear = 6;

// Registers as function 6 writes them: the gauge keeps its parameters in a second bank.
constexpr std::uint16_t kWriteCoefficient = 0x0A05;
constexpr std::uint16_t kWriteClear = 0x0A06;
constexpr std::uint16_t kWriteAddress = 0x0B00;

constexpr std::uint8_t kBroadcastStation = 0;
constexpr std::uint8_t kAddressReadStation = 0xFA;
constexpr std::uint8_t kFnReadHolding = 0x03;
constexpr std::uint8_t kFnWriteSingle = 0x06;
constexpr std::uint8_t kFnAddressRead = 0x25;

constexpr std::uint8_t kExIllegalFunction = 1;
constexpr std::uint8_t kExIllegalAddress = 2;
constexpr std::uint8_t kExIllegalValue = 3;

class GaugeModel {
public:
    explicit GaugeModel(std::uint8_t address = kDefaultAddress) : m_address(address) {}

    // The reply to one request frame, or nothing where a real slave stays silent (a wrong
    // CRC, another slave's address, a broadcast). A frame of another length than 8 (functions
    // 07, 0x10, 0x11, 0x17, 0x2B) gets exception 1; a broadcast write is carried out.
    std::optional<Bytes> handle(const Bytes& request);

    // The frame that the gauge sends by itself in its active upload mode: registers 0 to 2.
    Bytes uploadFrame() const;

    std::uint16_t readRegister(std::uint16_t reg) const;
    std::uint8_t address() const { return m_address; }
    std::uint16_t rainCount() const { return m_rainCount; }
    std::uint16_t coefficient() const { return m_coefficient; }

    // The count wraps at 16 bits like the gauge's own counter, but skips 65535, which the
    // tool reads as "no value".
    void addTips(unsigned tips);
    void setRainCount(std::uint16_t count) { m_rainCount = count == 0xFFFF ? 0 : count; }
    void setIntensity(std::uint16_t perHour) { m_intensity = perHour; }
    // A gauge whose coefficient write is answered but not kept: its read-back fails.
    void setIgnoresCoefficient(bool ignores) { m_ignoresCoefficient = ignores; }

private:
    std::optional<Bytes> readHolding(const Bytes& request) const;
    std::optional<Bytes> writeSingle(const Bytes& request);
    Bytes exception(std::uint8_t function, std::uint8_t code) const;

    std::uint8_t m_address;
    std::uint16_t m_rainCount = 0;
    std::uint16_t m_intensity = 0;
    std::uint16_t m_supply = kDefaultSupply;
    std::uint16_t m_coefficient = kDefaultCoefficient;
    bool m_ignoresCoefficient = false;
};

// Cuts 8-byte requests out of the byte stream of the line. A line carries no frame marks
// but silence, so the framer slides over bytes until eight of them carry a valid CRC.
class RequestFramer {
public:
    void feed(const std::uint8_t* data, std::size_t size);
    // The next complete request, if the buffer holds one; bytes before it are dropped.
    std::optional<Bytes> next();
    // Silence on the line ends whatever partial frame is buffered. What came since the last
    // request, when it carries a valid CRC and is not 8 bytes long, is a request of another
    // function: next() returns it.
    void silence();
    // Drops everything, as when the master goes away.
    void reset();
    std::size_t buffered() const { return m_buffer.size(); }
    // Bytes since the last request or silence, the ones the framer slid over included.
    std::size_t sinceSilence() const { return m_block.size(); }
    std::size_t dropped() const { return m_dropped; }

private:
    Bytes m_buffer;
    Bytes m_block;
    bool m_blockTooLong = false;
    std::optional<Bytes> m_silenceFrame;
    std::size_t m_dropped = 0;
};

} // namespace sim
