// What a scan or a find cannot beat on the line: the time-outs of the addresses that stay
// silent, the wire time of the answers and the silence kept between requests, at the CLI's
// fixed default time-outs or at the least that --timeout auto comes to.
#pragma once

#include <vector>

namespace limits {

// Wire time of `bytes` at `baud`, 10 bits a byte (start, 8 data, stop).
double wireMs(int bytes, int baud);
// zr4620d-cli's default time-out for an 8-byte request with a 7-byte reply (a one-register
// data query, the address read): their wire time, rounded up, plus the adapter allowance.
int cliTimeoutMs(int baud);
// The least that --timeout auto learns for the same exchange: on a line that answers the
// moment the wire time has passed, the wire time plus the auto time-out's floor. On a line
// that carries bytes at once (a pty) and hands a reply over replyDelayMs after the request
// (an adapter's latency timer), what that delay leaves beyond the wire time is learned too.
int autoFloorMs(int baud, double replyDelayMs = 0);
// The 3.5 character times the CLI keeps before each request, rounded up as it does.
int cliGapMs(int baud);

enum class Timeouts { Fixed, Auto };

struct Limit {
    double timeoutsMs = 0; // the silent addresses waited out
    double answersMs = 0;  // request and reply on the wire for each answer
    double gapsMs = 0;     // a gap before a rate's first request and after each answer
    double lateMs = 0;     // a change of rate after a time-out first waits that time-out again
    int requests = 0;
    int gaps = 0;
    double totalMs() const { return timeoutsMs + answersMs + gapsMs + lateMs; }
};

// Addresses 1 to `addresses` asked at each rate, those in `answering` answer at each rate.
// The CLI keeps its gap after what was last on the line: a time-out is silence enough, so
// a gap is kept only before a rate's first request and after an answer. Under auto the
// addresses before the run's first answer wait the fixed default, the rest the floor.
// oneProcess: every rate in one scan, each change of rate after a silent address waiting
// out that address's late window; otherwise a process a rate.
Limit scanLimit(const std::vector<int>& bauds, int addresses, const std::vector<int>& answering,
                Timeouts timeouts, bool oneProcess, double replyDelayMs = 0);
// The rates tried in order at their fixed time-outs; the last one answers.
Limit findLimit(const std::vector<int>& bauds);

} // namespace limits
