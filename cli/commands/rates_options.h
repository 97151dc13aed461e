// --bauds, the rates that find, scan, batch and set-address --find try in order.
#pragma once

#include <vector>

struct RatesOptions {
    std::vector<int> bauds{19200, 9600, 14400, 4800};
    bool given = false; // on the command line, not the default
};
