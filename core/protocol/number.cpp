#include "core/protocol/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Accepts exactly [sign] digits [. digits] [e [sign] digits], with at least one
// digit in the mantissa. from_chars alone would also take "inf" and hex forms.
bool hasDecimalShape(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        std::size_t expDigits = 0;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return false;
    }
    return i == s.size();
}

// For a text of decimal shape whose value double cannot hold: whether it is too
// small (still a number, zero) rather than too large (no number). The sign of the
// exponent alone does not tell: "9999…9e-1" with 400 nines is too large.
bool isTooSmall(std::string_view s) {
    if (!s.empty() && (s.front() == '-' || s.front() == '+'))
        s.remove_prefix(1);
    const std::size_t e = s.find_first_of("eE");
    const std::string_view mantissa = s.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = s.substr(e + 1);
        const bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
            digits.remove_prefix(1);
        for (char c : digits)
            exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    // The power of ten of the first significant digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos)
        return true;
    const long long lead = first < point ? static_cast<long long>(point - first) - 1
                                         : -static_cast<long long>(first - point);
    return lead + exponent < 0;
}

} // namespace

std::optional<double> readNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    if (!hasDecimalShape(text))
        return std::nullopt;
    // from_chars rejects a leading '+'.
    if (text.front() == '+')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range)
        return isTooSmall(text) ? std::optional<double>(0.0) : std::nullopt;
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double wholePart(double x) {
    return std::floor(x);
}

double roundHalfEven(double x) {
    return std::nearbyint(x);
}

std::optional<std::uint8_t> asByte(double whole) {
    if (!(whole >= 0 && whole <= 255))
        return std::nullopt;
    return static_cast<std::uint8_t>(whole);
}

std::optional<std::uint8_t> wholeByte(std::string_view text, int add) {
    const auto n = readNumber(text);
    if (!n)
        return std::nullopt;
    return asByte(wholePart(*n) + add);
}

std::optional<std::uint8_t> roundedByte(std::string_view text) {
    const auto n = readNumber(text);
    if (!n)
        return std::nullopt;
    return asByte(roundHalfEven(*n));
}

std::optional<long long> wholeNumber(std::string_view text) {
    const auto n = readNumber(text);
    if (!n)
        return std::nullopt;
    const double w = wholePart(*n);
    constexpr double kMax = 9.0e18;
    if (w > kMax)
        return static_cast<long long>(kMax);
    if (w < -kMax)
        return static_cast<long long>(-kMax);
    return static_cast<long long>(w);
}

std::optional<float> readFloat(std::string_view text) {
    const auto n = readNumber(text);
    if (!n)
        return std::nullopt;
    // Beyond float's range the value becomes infinite, which every range test rejects.
    return static_cast<float>(*n);
}

std::optional<std::uint16_t> paramWord(float v) {
    if (!(v >= -65535.0f && v <= 65535.0f))
        return std::nullopt;
    if (v < 0)
        v = v + 65536.0f;
    const float w = std::nearbyint(v);
    if (w > 65535.0f)
        return std::nullopt;
    return static_cast<std::uint16_t>(w);
}
