// The exit statuses of zr4620d-cli, as --help and the README list them.
#pragma once

namespace exit_status {
inline constexpr int kDone = 0;           // done and checked
inline constexpr int kNoReplyOrCheck = 1; // no reply, or a check failed
inline constexpr int kUsage = 2;          // wrong command line: nothing was sent
inline constexpr int kPort = 3;           // the port would not open
inline constexpr int kInvalid = 4;        // a reply came but was invalid or an exception
inline constexpr int kRecordLost = 5;     // done, but --log lost exchanges
inline constexpr int kInterrupted = 130;  // a stop signal: SIGINT, SIGTERM, SIGHUP alike
} // namespace exit_status
