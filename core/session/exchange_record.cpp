#include "core/session/exchange_record.h"

#include "core/protocol/crc16.h"
#include "core/protocol/hex_text.h"
#include "core/protocol/protocol.h"
#include "core/protocol/reply_words.h"

namespace {

constexpr const char* kColumns[] = {"time", "direction", "bytes",     "expected",
                                    "crc",  "handled",   "registers", "rain_mm"};

struct Registers {
    std::string text;
    std::string rain;
};

// The registers as reply handling read them, numbered from the query's start address.
Registers registersOf(const ExchangeRecord& r) {
    Registers out;
    unsigned number = r.startRegister;
    for (const std::uint16_t value : dataRegisters(r.bytes, r.replyLength)) {
        if (!out.text.empty())
            out.text += ' ';
        out.text += std::to_string(number) + '=' + std::to_string(value);
        if (number == 0)
            out.rain = rainMm(value);
        ++number;
    }
    return out;
}

// Indexed by ExchangeRecord::Fate.
constexpr const char* kFateNames[] = {"shown", "dropped", "waiting"};

} // namespace

std::string csvField(const std::string& text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted)
        return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string exchangeLogHeader() {
    std::string line;
    for (const char* column : kColumns)
        line.append(line.empty() ? "" : ",").append(column);
    return line + '\n';
}

std::string exchangeLogLine(const std::string& time, const ExchangeRecord& r) {
    using Direction = ExchangeRecord::Direction;
    const bool received = r.direction == Direction::Received;
    const bool shown = received && r.fate == ExchangeRecord::Fate::Shown;
    const Registers registers =
        shown && r.expected == ReplyKind::Data ? registersOf(r) : Registers{};
    const std::string fields[] = {
        time,
        received ? "received" : "sent",
        received ? receivedHexText(r.bytes) : sentHexText(r.bytes),
        replyKindName(r.expected),
        received ? (crcValid(r.bytes) ? "ok" : "bad") : "",
        received ? kFateNames[static_cast<int>(r.fate)] : "",
        registers.text,
        registers.rain,
    };
    std::string line;
    for (const std::string& field : fields)
        line.append(&field == fields ? "" : ",").append(csvField(field));
    return line + '\n';
}

void publishExchange(const ExchangeListeners& listeners, ExchangeRecord::Direction direction,
                     const Bytes& bytes, ExchangeRecord::Fate fate, ReplyKind expected,
                     int replyLength, std::uint16_t startRegister) {
    if (listeners.empty())
        return;
    ExchangeRecord r;
    r.direction = direction;
    r.bytes = bytes;
    r.expected = expected;
    r.replyLength = replyLength;
    r.startRegister = startRegister;
    r.fate = fate;
    for (const auto& fn : listeners)
        fn(r);
}
