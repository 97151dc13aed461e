#include "core/protocol/hex_text.h"

std::string FormatHex(std::uint8_t bb) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[bb >> 4], kDigits[bb & 0x0F]};
}

std::string sentHexText(const Bytes& frame) {
    std::string text;
    text.reserve(frame.size() * 3);
    for (std::uint8_t b : frame)
        text += FormatHex(b) + ' ';
    return text;
}

std::string receivedHexText(const Bytes& block) {
    std::string text;
    text.reserve(block.size() * 3);
    for (std::uint8_t b : block)
        text += ' ' + FormatHex(b);
    return text;
}
