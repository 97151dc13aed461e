// Time on a Modbus RTU serial line: a character's time on the wire and the silence that
// must separate two frames.
#pragma once

#include <chrono>

// Start bit, 8 data bits, no parity, 1 stop bit.
inline constexpr int kBitsPerCharacter = 10;
// The Modbus serial-line guide fixes the silence between frames at 1.75 ms above 19200
// baud: 3.5 characters there would be shorter than a UART and its driver can time.
inline constexpr std::chrono::microseconds kMinFrameGap{1750};

// Wire time of `bytes` characters at `baud` (8N1).
[[nodiscard]] double wireMs(int bytes, int baud);
// The silence before a request: 3.5 character times, never below kMinFrameGap.
[[nodiscard]] std::chrono::microseconds frameGap(int baud);
// The same in whole milliseconds, rounded up, for timers that count in ms.
[[nodiscard]] int frameGapMs(int baud);
