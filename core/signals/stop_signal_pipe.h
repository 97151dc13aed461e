// The stop signals every program takes: SIGINT, SIGTERM and SIGHUP go to one handler that
// keeps the signal and writes a byte to a pipe (the self-pipe), so that a poll() or an event
// loop beside a line wakes at once. POSIX only; Windows has its console handler instead.
//
// A signal handler reaches nothing but static state, so the pipe and the signal live in
// this file and nowhere else: one process, one set of stop signals.
#pragma once

#ifndef _WIN32

// Makes the pipe (non-blocking, close-on-exec) once and installs the handler for the three
// signals, without SA_RESTART: a call that blocks when one comes returns with EINTR instead of
// going on deaf to it. false when no pipe could be made: the handlers still keep the signal,
// and only the wake is missing.
[[nodiscard]] bool installStopSignalPipe();
// Readable once a stop signal has come; the byte stays until drainStopSignalPipe(), so that
// every wait after a stop ends at once. -1 before installStopSignalPipe().
[[nodiscard]] int stopSignalWakeFd();
// The stop signal that came last; 0 before one came.
[[nodiscard]] int stopSignalReceived();
// Reads what the pipe holds, for an event loop that has taken the stop.
void drainStopSignalPipe();
// The default actions back, the pipe closed, no signal received: as before installing.
void removeStopSignalPipe();

// SIGPIPE and SIGXFSZ ignored: a write to a reader that left, or beyond a file-size limit,
// fails with EPIPE or EFBIG for the caller to report, instead of ending the program.
void ignoreWriteSignals();

#endif
