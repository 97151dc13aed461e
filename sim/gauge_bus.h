// Several simulated gauges on one line: a request reaches every gauge, and when more than
// one answers at the same moment their replies collide on the wire.
#pragma once

#include "sim/gauge_model.h"

#include <vector>

namespace sim {

class GaugeBus {
public:
    explicit GaugeBus(std::vector<GaugeModel> gauges) : m_gauges(std::move(gauges)) {}

    // What the master receives: the one reply, nothing, or what a collision leaves of two
    // or more replies (never a valid frame).
    std::optional<Bytes> handle(const Bytes& request);

    // The first gauge's upload frame: one gauge uploads, the others only answer.
    Bytes uploadFrame() const { return m_gauges.front().uploadFrame(); }
    void addTips(unsigned tips);
    // Every gauge's count back to 0, as a power cut or a reset leaves it.
    void resetCounts();

    const std::vector<GaugeModel>& gauges() const { return m_gauges; }

private:
    std::vector<GaugeModel> m_gauges;
};

// Two drivers on RS-485 at once: where they disagree the receiver reads a dominant 0, and
// the frame ends with the longest reply. A result that still carries a valid CRC is spoilt,
// since no real collision delivers one.
Bytes collide(const std::vector<Bytes>& replies);

// What a UART receiving at receiverBaud makes of bytes sent at senderBaud (8N1): start bits
// found on falling edges, each bit sampled in its middle at the receiver's rate, bytes
// whose stop bit reads 0 kept as they came (a framing error still delivers the byte).
// Equal rates give the bytes back.
Bytes receivedAtRate(const Bytes& sent, int senderBaud, int receiverBaud);

} // namespace sim
