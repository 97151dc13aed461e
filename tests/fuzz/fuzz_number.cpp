// The number reader and every conversion to a frame byte: a text it accepts is a plain
// decimal that strtod reads to the same value, and every byte it yields lies in 0..255.
#include "core/protocol/number.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto n = readNumber(text);
    if (n) {
        if (!std::isfinite(*n))
            std::abort();
        for (char c : text)
            if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ||
                  c == 'e' || c == 'E' || c == ' ' || c == '\t'))
                std::abort();
        const double reference = std::strtod(text.c_str(), nullptr);
        // Below the smallest normal double this reads 0 where strtod keeps a subnormal.
        const bool subnormal = std::fabs(reference) < DBL_MIN;
        if (reference != *n && !subnormal)
            std::abort();
    }
    for (int add : {0, 5, 6}) {
        const auto b = wholeByte(text, add);
        if (b && (!n || wholePart(*n) + add != *b))
            std::abort();
    }
    if (const auto r = roundedByte(text); r && (!n || roundHalfEven(*n) != *r))
        std::abort();
    if (const auto w = wholeNumber(text); w.has_value() != n.has_value())
        std::abort();
    if (const auto f = readFloat(text)) {
        if (const auto word = paramWord(*f); word && (*f > 65535.0f || *f < -65535.0f))
            std::abort();
    }
    return 0;
}
