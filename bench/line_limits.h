// What a scan or a find cannot beat on the line: the time-outs of the addresses that stay
// silent, the wire time of the answers and the silence kept between requests, all at the
// CLI's own defaults.
#pragma once

#include <vector>

namespace limits {

// Wire time of `bytes` at `baud`, 10 bits a byte (start, 8 data, stop).
double wireMs(int bytes, int baud);
// zr4620d-cli's default time-out for an 8-byte request with a 7-byte reply (a one-register
// data query, the address read): their wire time, rounded up, plus the adapter allowance.
int cliTimeoutMs(int baud);
// The 3.5 character times the CLI keeps before each request, rounded up as it does.
int cliGapMs(int baud);

struct Limit {
    double timeoutsMs = 0; // the silent addresses waited out
    double answersMs = 0;  // request and reply on the wire for each answer
    double gapsMs = 0;     // one gap before each request
    int requests = 0;
    double totalMs() const { return timeoutsMs + answersMs + gapsMs; }
};

// `addresses` asked at each rate, `answering` of them answer at each rate.
Limit scanLimit(const std::vector<int>& bauds, int addresses, int answering);
// The rates tried in order; the last one answers.
Limit findLimit(const std::vector<int>& bauds);

} // namespace limits
