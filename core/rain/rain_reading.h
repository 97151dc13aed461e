// Which received blocks of the Data kind the chart takes as rain counts. The window shows
// every block as it comes, garbled or not; the chart draws only what the protocol's reply
// check accepts (address, function, length and CRC), so that a block misread at the wrong
// baud rate never becomes rain, a clear or a peak. The live chart and a log read back
// decide by this one rule.
#pragma once

#include "core/protocol/bytes.h"
#include "core/protocol/protocol.h"

#include <cstdint>
#include <optional>

struct RainReading {
    enum class Kind {
        Count,          // a valid reply or upload whose first register is register 0
        OtherRegisters, // a valid reply to a query that starts at another register
        NotTaken,       // neither a valid reply to the request sent nor a valid upload
    };
    Kind kind = Kind::NotTaken;
    std::uint16_t count = 0; // register 0, for Count (65535 is the gauge's no value)

    friend bool operator==(const RainReading&, const RainReading&) = default;
};

// sent: the request last sent, the one the block was read for (a Request whose
// expect.kind is None before any). A block is taken as the reply to a data query it
// answers, else as the gauge's upload frame (addr 03 06, registers 0 to 2): an upload
// answers no request, so it must come from the gauge the last request named (any address
// while none was named).
[[nodiscard]] RainReading rainReading(const Request& sent, const Bytes& block);

// The request a sent frame was, as its log row tells it: the kind of reply it expected
// and its bytes. Nothing for a frame that is not one of the requests' (8 bytes, valid CRC).
[[nodiscard]] std::optional<Request> sentRequest(ReplyKind expected, const Bytes& frame);
