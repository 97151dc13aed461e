#include "cli/commands/outcome_message.h"

#include "cli/output/translate.h"

std::string outcomeMessage(const Outcome& outcome) {
    return describeOutcome(outcome, [](const char* text) { return std::string(tr(text)); });
}
