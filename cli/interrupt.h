// Ctrl-C as the command line takes it: a flag that the long commands look at between
// exchanges, so that they end cleanly (results printed, port released) with status 130.
#pragma once

// Installs the handler (SIGINT, and the console's Ctrl-C on Windows). A blocking read on the
// line returns early once it has fired.
void installInterruptHandler();
bool interrupted();
