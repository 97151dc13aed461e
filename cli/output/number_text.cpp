#include "cli/output/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string shortest(double value) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc() ? std::string(text, end) : std::to_string(value);
}

std::string fixed(double value, int decimals, bool sign) {
    // A value that rounds to zero prints as 0, not -0.000.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0;
    char text[48];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", decimals, value);
    return text;
}
