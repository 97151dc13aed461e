// The one reading of numbers from the operator's texts, and the rules that turn
// them into frame bytes. Everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// A decimal number with optional sign, fraction and exponent, blanks (space, tab)
// around it allowed. No hex, separators, inf or nan; a value beyond double's
// range ("1e400") is not a number.
[[nodiscard]] std::optional<double> readNumber(std::string_view text);
[[nodiscard]] inline bool isNumber(std::string_view text) {
    return readNumber(text).has_value();
}

// Largest whole number not above x.
[[nodiscard]] double wholePart(double x);
// Nearest whole number, a value exactly halfway going to the even neighbour.
[[nodiscard]] double roundHalfEven(double x);

// A whole number as a frame byte: nullopt unless it lies in 0..255.
[[nodiscard]] std::optional<std::uint8_t> asByte(double whole);
// The whole part of a text plus add, as a frame byte.
[[nodiscard]] std::optional<std::uint8_t> wholeByte(std::string_view text, int add = 0);
// The rounded value of a text, as a frame byte (the function code).
[[nodiscard]] std::optional<std::uint8_t> roundedByte(std::string_view text);
// The whole part of a text as an int, clamped to the int range; nullopt when the
// text is not a number.
std::optional<long long> wholeNumber(std::string_view text);

// A parameter value as it travels: the text read as a 32-bit float.
[[nodiscard]] std::optional<float> readFloat(std::string_view text);
// The register word of a parameter write: negative values as 16-bit two's
// complement, in float arithmetic; nullopt where that gives 65536 (v in [-0.5, 0)).
[[nodiscard]] std::optional<std::uint16_t> paramWord(float v);
