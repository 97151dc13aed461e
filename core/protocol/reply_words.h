// Reading register values out of a received block, as the window reads them. Reply
// handling and the exchange log both use it, so the log agrees with what was shown.
#pragma once

#include "core/protocol/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The register value at index i (high byte) and i + 1 (low byte), when the block holds
// both; a byte beyond the block is never read.
[[nodiscard]] std::optional<std::uint16_t> wordAt(const Bytes& block, std::size_t i);

// A data reply's registers: the words at 3, 5, ... up to replyLength - 3, as far as the
// block holds both bytes of one. Registers that a short block does not cover are left
// out: in the upload mode a stale, longer expected length is common.
[[nodiscard]] std::vector<std::uint16_t> dataRegisters(const Bytes& block, int replyLength);
