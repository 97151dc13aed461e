#include "bench/line_limits.h"

#include "cli/line/gauge_link.h"
#include "core/protocol/auto_timeout.h"

#include <algorithm>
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

int autoFloorMs(int baud, double replyDelayMs) {
    const double wire = wireMs(kRequestBytes + kReplyBytes, baud);
    return autoTimeoutMs(cliTimeoutMs(baud), std::max(0.0, replyDelayMs - wire), wire);
}

int cliGapMs(int baud) {
    return static_cast<int>(std::ceil(3.5 * kBitsPerByte * 1000.0 / baud));
}

Limit scanLimit(const std::vector<int>& bauds, int addresses, const std::vector<int>& answering,
                Timeouts timeouts, bool oneProcess, double replyDelayMs) {
    Limit l;
    bool heard = false; // under auto: a gauge has answered in this process
    for (std::size_t r = 0; r < bauds.size(); ++r) {
        const int baud = bauds[r];
        if (!oneProcess)
            heard = false;
        const auto timeout = [&] {
            return timeouts == Timeouts::Auto && heard ? autoFloorMs(baud, replyDelayMs)
                                                       : cliTimeoutMs(baud);
        };
        // Setting the rate starts with a quiet line.
        l.gapsMs += cliGapMs(baud);
        ++l.gaps;
        bool lastSilent = false;
        for (int address = 1; address <= addresses; ++address) {
            ++l.requests;
            const bool answers =
                std::find(answering.begin(), answering.end(), address) != answering.end();
            lastSilent = !answers;
            if (!answers) {
                l.timeoutsMs += timeout();
                continue;
            }
            heard = true;
            l.answersMs += wireMs(kRequestBytes + kReplyBytes, baud);
            if (address < addresses) {
                l.gapsMs += cliGapMs(baud);
                ++l.gaps;
            }
        }
        if (oneProcess && lastSilent && r + 1 < bauds.size())
            l.lateMs += timeout();
    }
    return l;
}

Limit findLimit(const std::vector<int>& bauds) {
    Limit l;
    for (std::size_t i = 0; i < bauds.size(); ++i) {
        if (i + 1 < bauds.size()) {
            l.timeoutsMs += cliTimeoutMs(bauds[i]);
            // find reads on at the old rate for the address read's late window.
            l.lateMs += cliTimeoutMs(bauds[i]);
        } else {
            l.answersMs += wireMs(kRequestBytes + kReplyBytes, bauds[i]);
        }
        l.gapsMs += cliGapMs(bauds[i]);
        ++l.gaps;
        ++l.requests;
    }
    return l;
}

} // namespace limits
