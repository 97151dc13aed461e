// The options of set-address: the new address, and whether the gauge is found first.
#pragma once

#include <optional>

struct SetAddressOptions {
    std::optional<int> newAddress; // NEW, required
    bool find = false;
};
