// Numbers as the runs print and report them.
#pragma once

#include <string>

// A value as the operator gave it, in its shortest exact form: 628.3, not 628.300000.
[[nodiscard]] std::string shortest(double value);
// A fixed number of decimals, with a sign for positive values too when sign is set.
[[nodiscard]] std::string fixed(double value, int decimals, bool sign = false);
