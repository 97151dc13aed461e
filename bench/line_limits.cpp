#include "bench/line_limits.h"

#include "cli/line/gauge_link.h"

#include <cmath>

namespace limits {
namespace {
constexpr int kBitsPerByte = 10;
constexpr int kRequestBytes = 8;
constexpr int kReplyBytes = 7;
} // namespace

double wireMs(int bytes, int baud) {
    return bytes * kBitsPerByte * 1000.0 / baud;
}

int cliTimeoutMs(int baud) {
    return static_cast<int>(std::ceil(wireMs(kRequestBytes + kReplyBytes, baud))) +
           GaugeLink::kAdapterLatencyMs;
}

int cliGapMs(int baud) {
    return static_cast<int>(std::ceil(3.5 * kBitsPerByte * 1000.0 / baud));
}

Limit scanLimit(const std::vector<int>& bauds, int addresses, int answering) {
    Limit l;
    for (int baud : bauds) {
        l.timeoutsMs += (addresses - answering) * cliTimeoutMs(baud);
        l.answersMs += answering * wireMs(kRequestBytes + kReplyBytes, baud);
        l.gapsMs += addresses * cliGapMs(baud);
        l.requests += addresses;
    }
    return l;
}

Limit findLimit(const std::vector<int>& bauds) {
    Limit l;
    for (std::size_t i = 0; i < bauds.size(); ++i) {
        if (i + 1 < bauds.size())
            l.timeoutsMs += cliTimeoutMs(bauds[i]);
        else
            l.answersMs += wireMs(kRequestBytes + kReplyBytes, bauds[i]);
        l.gapsMs += cliGapMs(bauds[i]);
        ++l.requests;
    }
    return l;
}

} // namespace limits
