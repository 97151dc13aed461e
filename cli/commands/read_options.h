// The options of read: how many registers, and how often again.
#pragma once

#include <optional>

struct ReadOptions {
    int count = 3;
    std::optional<int> watchMs; // empty: read once
};
