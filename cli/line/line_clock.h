// The one clock of the shell program's lines: every deadline of a serial line, a socket
// and an exchange is a point on it.
#pragma once

#include <chrono>

using LineClock = std::chrono::steady_clock;
