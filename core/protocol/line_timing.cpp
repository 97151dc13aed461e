#include "core/protocol/line_timing.h"

#include <algorithm>
#include <cmath>

double wireMs(int bytes, int baud) {
    return baud > 0 ? bytes * kBitsPerCharacter * 1000.0 / baud : 0.0;
}

std::chrono::microseconds frameGap(int baud) {
    if (baud <= 0)
        return kMinFrameGap;
    const auto characters = std::chrono::microseconds(
        static_cast<long long>(std::ceil(3.5 * kBitsPerCharacter * 1e6 / baud)));
    return std::max(characters, kMinFrameGap);
}

int frameGapMs(int baud) {
    return static_cast<int>((frameGap(baud).count() + 999) / 1000);
}
