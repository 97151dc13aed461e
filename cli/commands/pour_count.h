// Counting one pour: the rain count polled until the tips have settled, with progress on
// stderr. Shared by check (one pour) and calibrate (one pour per intensity).
#pragma once

#include "cli/commands/commands.h"
#include "core/production/calibration.h"

#include <cstdint>

struct PourCount {
    // kDone once the tips settled; kInterrupted on Ctrl-C; a line failure's status.
    int status = 0;
    TipRecord record;
};

// Polls the count at the gauge's address from startCount on until a tip has come and then
// none for settleSeconds. A missed poll is noted once and polling goes on: the next reading
// includes the tips it missed.
[[nodiscard]] PourCount countPour(CommandRun& run, std::uint16_t startCount, const Funnel& funnel,
                                  double settleSeconds);
