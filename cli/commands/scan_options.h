// The options of scan: the addresses it asks at each rate.
#pragma once

struct ScanOptions {
    int rangeFirst = 1;
    int rangeLast = 35;
};
