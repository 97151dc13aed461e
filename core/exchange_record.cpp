#include "core/exchange_record.h"

#include "core/crc16.h"
#include "core/hex_text.h"
#include "core/reply_words.h"

namespace {

constexpr const char* kColumns[] = {"time", "direction", "bytes",     "expected",
                                    "crc",  "handled",   "registers", "rain_mm"};

std::string kindName(std::int16_t code) {
    switch (static_cast<ReplyKind>(code)) {
    case ReplyKind::None:
        return "None";
    case ReplyKind::Data:
        return "Data";
    case ReplyKind::ParamRead:
        return "ParamRead";
    case ReplyKind::ParamWrite:
        return "ParamWrite";
    case ReplyKind::Address:
        return "Address";
    }
    return std::to_string(code);
}

// The count is in 0.2 mm; whole arithmetic keeps 0.2 x 3 from printing as 0.6000000001.
std::string rainMm(unsigned count) {
    return std::to_string(count / 5) + '.' + std::to_string(count % 5 * 2);
}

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
        line += (line.empty() ? "" : ",") + std::string(column);
    return line + '\n';
}

std::string exchangeLogLine(const std::string& time, const ExchangeRecord& r) {
    using Direction = ExchangeRecord::Direction;
    const bool received = r.direction == Direction::Received;
    const bool shown = received && r.fate == ExchangeRecord::Fate::Shown;
    const Registers registers = shown && static_cast<ReplyKind>(r.expected) == ReplyKind::Data
                                    ? registersOf(r)
                                    : Registers{};
    const std::string fields[] = {
        time,
        received ? "received" : "sent",
        received ? receivedHexText(r.bytes) : sentHexText(r.bytes),
        kindName(r.expected),
        received ? (crcValid(r.bytes) ? "ok" : "bad") : "",
        received ? (shown ? "shown" : "dropped") : "",
        registers.text,
        registers.rain,
    };
    std::string line;
    for (const std::string& field : fields)
        line += (&field == fields ? "" : ",") + csvField(field);
    return line + '\n';
}
