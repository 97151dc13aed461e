// The options of coefficient and clear: the value each writes, when given.
#pragma once

#include <optional>

struct ParamsOptions {
    std::optional<int> coefficient; // coefficient V; empty: only read it
    std::optional<int> clearValue;  // clear --value; empty: 0
};
