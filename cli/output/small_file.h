// Reading a small file that a user names (a profile, certificate data) whole, without
// hanging on a FIFO or a device and without growing with a file that is not what it claims.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

inline constexpr const char* kTooLarge = "too large";

struct SmallFileRefusal {
    std::string reason; // "cannot be read", "not a regular file", kTooLarge
};

// The content, at most maxBytes, of a regular file.
[[nodiscard]] std::variant<std::string, SmallFileRefusal> readSmallFile(const std::string& path,
                                                                        std::size_t maxBytes);
