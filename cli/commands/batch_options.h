// The options of batch, the production run: the addresses given out in turn, and what is
// written to every gauge and reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BatchOptions {
    std::vector<int> addresses;     // the new addresses, in order
    std::optional<int> coefficient; // written to every gauge when given
    bool clear = false;
    std::string report; // empty: no report
    bool bom = false;
};
