// Stop signals as the command line takes them: SIGINT, SIGTERM and SIGHUP (Ctrl-C and
// Ctrl-Break on Windows) set one flag that every wait looks at, so that a command ends
// cleanly (results and report rows written, port released) with status 130.
#pragma once

#include <chrono>

// Installs the handler for all the stop signals; first thing in main, so that no signal
// finds the default action (which would end the run without its record).
void installInterruptHandler();
bool interrupted();
// The signal that came (SIGINT, SIGTERM, SIGHUP), 0 before one came or on Windows.
int interruptSignal();
// POSIX: a descriptor that becomes readable once a stop signal has come, for poll() beside
// the line's, so that a wait wakes at once rather than at its next look at the flag.
// -1 where there is none (Windows, or before installInterruptHandler).
int interruptWakeFd();
// Waits until then or a stop signal, whichever comes first; true when a stop signal came.
// For the waits beside a line that is not open (its device gone, its server away).
bool waitUnlessStopped(std::chrono::steady_clock::time_point until);
