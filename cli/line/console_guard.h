// The terminals a command line must never take for the gauge's line: the stand-ins of
// core/settings/terminal_devices.h, and the terminal the program runs in (its stdin, stdout
// or stderr). Frames sent there land on the user's screen and leave it raw at 19200 baud.
#pragma once

#include <string>

// Why device is such a terminal ("is this program's own terminal"), empty when it is not
// one, or where the system has no such notion (Windows).
[[nodiscard]] std::string consoleRefusal(const std::string& device);
