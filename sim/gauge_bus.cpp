// Many gauges behind one line, and what a collision or a wrong rate makes of their replies.
#include "sim/gauge_bus.h"

#include "core/protocol/crc16.h"

#include <algorithm>

namespace sim {

std::optional<Bytes> GaugeBus::handle(const Bytes& request) {
    std::vector<Bytes> replies;
    for (GaugeModel& gauge : m_gauges)
        if (auto reply = gauge.handle(request))
            replies.push_back(std::move(*reply));
    if (replies.empty())
        return std::nullopt;
    if (replies.size() == 1)
        return replies.front();
    return collide(replies);
}

void GaugeBus::addTips(unsigned tips) {
    for (GaugeModel& gauge : m_gauges)
        gauge.addTips(tips);
}

void GaugeBus::resetCounts() {
    for (GaugeModel& gauge : m_gauges)
        gauge.setRainCount(0);
}

Bytes collide(const std::vector<Bytes>& replies) {
    std::size_t length = 0;
    for (const Bytes& reply : replies)
        length = std::max(length, reply.size());
    Bytes line(length, 0xFF);
    for (const Bytes& reply : replies)
        for (std::size_t i = 0; i < reply.size(); ++i)
            line[i] &= reply[i];
    if (line.size() >= 3 && crcValid(line))
        line.back() ^= 0x5A;
    return line;
}

Bytes receivedAtRate(const Bytes& sent, int senderBaud, int receiverBaud) {
    if (senderBaud == receiverBaud || senderBaud <= 0 || receiverBaud <= 0)
        return sent;
    // The line level at time t (in seconds): idle high, then 10 bits per byte.
    const double senderBit = 1.0 / senderBaud;
    const double end = static_cast<double>(sent.size()) * 10 * senderBit;
    auto level = [&](double t) {
        if (t < 0 || t >= end)
            return 1;
        const auto bit = static_cast<std::size_t>(t / senderBit);
        const std::size_t byte = bit / 10;
        const std::size_t position = bit % 10;
        if (position == 0)
            return 0;
        if (position == 9)
            return 1;
        return (sent[byte] >> (position - 1)) & 1;
    };
    const double receiverBit = 1.0 / receiverBaud;
    // Edges are looked for in steps much finer than either bit.
    const double step = std::min(senderBit, receiverBit) / 16;
    Bytes received;
    double t = 0;
    while (t < end) {
        if (level(t) != 0) {
            t += step;
            continue;
        }
        // Start bit found at t: data bits in the middle of bit cells 1..8 of the receiver.
        std::uint8_t byte = 0;
        for (int k = 0; k < 8; ++k)
            byte |= static_cast<std::uint8_t>(level(t + (k + 1.5) * receiverBit) << k);
        received.push_back(byte);
        // The receiver looks for the next start bit after its stop bit's middle.
        t += 9.5 * receiverBit;
        while (t < end && level(t) == 0)
            t += step;
    }
    if (received.size() >= 3 && crcValid(received))
        received.back() ^= 0x5A;
    return received;
}

} // namespace sim
