// An exchange's outcome as the user reads it on stderr, in the user's language. Records,
// reports and batch rows carry describeOutcome's English instead: scripts read those.
#pragma once

#include "cli/line/gauge_link.h"

#include <string>

[[nodiscard]] std::string outcomeMessage(const Outcome& outcome);
