// Counting one pour: the rain count polled until the tips have settled, with progress on
// stderr. Shared by check (one pour) and calibrate (one pour per intensity).
#pragma once

#include "cli/commands/commands.h"
#include "core/production/calibration.h"

#include <chrono>
#include <cstdint>
#include <string>

// How often the count is read during a pour: the tips' times are known to this.
inline constexpr std::chrono::milliseconds kPollEvery{200};

struct PourCount {
    // kDone once the tips settled; kInterrupted on Ctrl-C; kPort when the line was lost;
    // kNoReplyOrCheck when the gauge fell silent for too long or its count stepped back.
    int status = 0;
    TipRecord record;
    // Why the pour has no count, in English for reports ("no reply for 1.7 s during the
    // pour"); empty when it settled or was interrupted. Already said on stderr.
    std::string problem;
};

// Polls the count at the gauge's address from startCount on until a tip has come and then
// answers have shown none for settleSeconds. Silence is no answer, not "no tip": it does not
// count towards the settling time, and a silence longer than settleSeconds fails the pour
// (the tips' times are lost). A missed poll is noted once and polling goes on: the next
// reading includes the tips it missed. A count that steps back and is no wrap (the gauge was
// cleared or reset) fails the pour.
[[nodiscard]] PourCount countPour(CommandRun& run, std::uint16_t startCount, const Funnel& funnel,
                                  double settleSeconds);
