// The time-out that learns from the line (`--timeout auto`): until a first answer the
// fixed default; then the wire time plus three times the longest wait beyond the wire among
// the last answers (adapter latency, the gauge's own delay, a network's round trip), and never
// less than the wire time plus kAutoTimeoutFloorMs. A gauge that answered and then times out
// in a row (it became slower) widens the margin, doubling from kAutoTimeoutWidenMs up to
// kAutoTimeoutCeilingMs, until it answers again; as later answers come, the margin narrows to
// what they show.
#pragma once

#include <deque>
#include <optional>

inline constexpr int kAutoTimeoutFloorMs = 5;
inline constexpr int kAutoTimeoutFactor = 3;
// Answers remembered: the longest wait among them is the one that counts.
inline constexpr int kAutoTimeoutMemory = 8;
// The margin after a first time-out in a row, and the most that doubling it gives.
inline constexpr int kAutoTimeoutWidenMs = 50;
inline constexpr int kAutoTimeoutCeilingMs = 800;

class AutoTimeout {
public:
    explicit AutoTimeout(int defaultMs) : m_defaultMs(defaultMs) {}

    // An answer came roundTripMs after the request went out; wireMs of that was the request's
    // and the reply's time on the wire. Ends a run of time-outs.
    void answered(double roundTripMs, double wireMs);
    // A try went unanswered: one more time-out in a row.
    void timedOut() { ++m_timeOutsInRow; }
    // The time-out for a request whose request and reply take wireMs on the wire.
    [[nodiscard]] int timeoutMs(double wireMs) const;
    // The longest wait beyond the wire time among the remembered answers; none before the
    // first answer.
    [[nodiscard]] std::optional<double> largestExtraMs() const;
    [[nodiscard]] int timeOutsInRow() const { return m_timeOutsInRow; }

private:
    int m_defaultMs;
    std::deque<double> m_extras; // the last answers' waits beyond the wire, the newest last
    int m_timeOutsInRow = 0;
};

// The rule itself: no answer yet gives defaultMs; timeOutsInRow after an answer widen it.
[[nodiscard]] int autoTimeoutMs(int defaultMs, std::optional<double> largestExtraMs, double wireMs,
                                int timeOutsInRow = 0);
