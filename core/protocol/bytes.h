// Byte buffers as the core passes them around: frames out, blocks in.
#pragma once

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
