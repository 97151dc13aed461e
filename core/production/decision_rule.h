// Statements of conformity under a stated decision rule (ISO/IEC 17025:2017 7.8.6,
// ILAC-G8:09/2019): simple acceptance takes the error as it is; guarded acceptance keeps a
// guard band of the expanded uncertainty U on each side of the limit, so that a PASS holds
// with the measurement's own doubt and a point too close to call says so.
#pragma once

#include <span>

enum class DecisionRule { Simple, Guarded };
enum class Conformity { Pass, Fail, Indeterminate };

// Simple: PASS when |error| <= limit. Guarded: PASS when |error| + U <= limit, FAIL when
// |error| - U > limit, INDETERMINATE between. Error, U and limit in %.
[[nodiscard]] Conformity decide(DecisionRule rule, double errorPercent, double expandedPercent,
                                double limitPercent);
// A run: FAIL when a point fails, else INDETERMINATE when one is, else PASS.
[[nodiscard]] Conformity overall(std::span<const Conformity> points);

// As records and the certificate name them.
[[nodiscard]] const char* ruleName(DecisionRule rule);      // "simple", "guarded"
[[nodiscard]] const char* ruleStatement(DecisionRule rule); // the ILAC-G8 wording, English
[[nodiscard]] const char* conformityName(Conformity c);     // "PASS", "FAIL", "INDETERMINATE"

// Whether one tip is too coarse for the limit: at or above half of it, a single tip decides
// the verdict. The volume that makes one tip a quarter of the limit is what to pour instead.
[[nodiscard]] bool tipTooCoarse(double expectedTips, double limitPercent);
[[nodiscard]] double volumeForResolution(double tipVolumeMl, double limitPercent);
