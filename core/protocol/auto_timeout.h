// The time-out that learns from the line (`--timeout auto`): until a first answer the
// fixed default; then the wire time plus three times the longest wait beyond the wire seen
// in the run (adapter latency, the gauge's own delay, a network's round trip), and never
// less than the wire time plus kAutoTimeoutFloorMs.
#pragma once

#include <optional>

inline constexpr int kAutoTimeoutFloorMs = 5;
inline constexpr int kAutoTimeoutFactor = 3;

class AutoTimeout {
public:
    explicit AutoTimeout(int defaultMs) : m_defaultMs(defaultMs) {}

    // An answer came roundTripMs after the request went out; wireMs of that was the request's
    // and the reply's time on the wire.
    void answered(double roundTripMs, double wireMs);
    // The time-out for a request whose request and reply take wireMs on the wire.
    [[nodiscard]] int timeoutMs(double wireMs) const;
    // The longest wait beyond the wire time seen so far; none before the first answer.
    [[nodiscard]] std::optional<double> largestExtraMs() const { return m_largestExtraMs; }

private:
    int m_defaultMs;
    std::optional<double> m_largestExtraMs;
};

// The rule itself: no answer yet gives defaultMs.
[[nodiscard]] int autoTimeoutMs(int defaultMs, std::optional<double> largestExtraMs, double wireMs);
