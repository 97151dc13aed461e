// The simulator's signals: SIGINT, SIGTERM and SIGHUP end Line::run() through a
// self-pipe, so that the link is removed on the way out; SIGPIPE and SIGXFSZ are
// ignored, so that a master that left or a full disk is an error to report, not death.
#pragma once

namespace sim {

bool installStopSignals();
// The pipe's reading end: readable once a stop signal has come.
int stopSignalFd();

} // namespace sim
