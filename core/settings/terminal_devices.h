// Devices that are terminals but never a gauge's line, by their device numbers: the check
// that the window's --map and the command line both make before they open anything.
#pragma once

// Linux's /dev/tty (5,0), /dev/console (5,1) and /dev/ptmx (5,2): the first is whichever
// terminal runs the program, the second the system's console, the last makes a new
// pseudo-terminal. Opened as a port, frames would land on a user's screen and leave it raw.
[[nodiscard]] bool isTerminalStandIn(unsigned major, unsigned minor);
