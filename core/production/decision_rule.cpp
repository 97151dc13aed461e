#include "core/production/decision_rule.h"

#include <cmath>

Conformity decide(DecisionRule rule, double error, double u, double limit) {
    const double e = std::abs(error);
    if (rule == DecisionRule::Simple)
        return e <= limit ? Conformity::Pass : Conformity::Fail;
    if (e + u <= limit)
        return Conformity::Pass;
    if (e - u > limit)
        return Conformity::Fail;
    return Conformity::Indeterminate;
}

Conformity overall(std::span<const Conformity> points) {
    Conformity out = Conformity::Pass;
    for (Conformity c : points) {
        if (c == Conformity::Fail)
            return Conformity::Fail;
        if (c == Conformity::Indeterminate)
            out = Conformity::Indeterminate;
    }
    return out;
}

const char* ruleName(DecisionRule rule) {
    return rule == DecisionRule::Simple ? "simple" : "guarded";
}

const char* ruleStatement(DecisionRule rule) {
    return rule == DecisionRule::Simple
               ? "simple acceptance (ILAC-G8:09/2019, guard band w = 0): PASS when |error| <= "
                 "limit"
               : "guarded acceptance (ILAC-G8:09/2019, guard band w = U): PASS when |error| + U "
                 "<= limit, FAIL when |error| - U > limit, otherwise INDETERMINATE";
}

const char* conformityName(Conformity c) {
    switch (c) {
    case Conformity::Pass:
        return "PASS";
    case Conformity::Fail:
        return "FAIL";
    case Conformity::Indeterminate:
        return "INDETERMINATE";
    }
    return "";
}

bool tipTooCoarse(double expectedTips, double limitPercent) {
    return !(expectedTips > 0) || 100.0 / expectedTips >= limitPercent / 2;
}

double volumeForResolution(double tipVolumeMl, double limitPercent) {
    return tipVolumeMl * 100.0 / (limitPercent / 4);
}
