#include "core/protocol/reply_words.h"

std::optional<std::uint16_t> wordAt(const Bytes& block, std::size_t i) {
    if (i + 1 >= block.size())
        return std::nullopt;
    return static_cast<std::uint16_t>(block[i] << 8 | block[i + 1]);
}

std::vector<std::uint16_t> dataRegisters(const Bytes& block, int replyLength) {
    std::vector<std::uint16_t> registers;
    for (int i = 3; i <= replyLength - 3; i += 2) {
        const auto value = wordAt(block, static_cast<std::size_t>(i));
        if (!value)
            break;
        registers.push_back(*value);
    }
    return registers;
}
