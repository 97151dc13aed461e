// The options of the line itself, which every command that talks to a gauge shares: which
// port and rate, which address, and how each exchange is timed and tried.
#pragma once

#include "cli/line/echo_mode.h"

#include <optional>
#include <string>

struct LineOptions {
    std::string port;        // "COM4" or a device; empty: from comm.set, else COM4
    std::optional<int> baud; // empty: from comm.set, else 19200
    int address = 1;
    int timeoutMs = 0; // 0: auto, learned from the line
    EchoMode echo = EchoMode::Auto;
    std::optional<int> retries;  // empty: the command's own default
    int connectTimeoutMs = 3000; // a network line's connection and its settings' answers
};
