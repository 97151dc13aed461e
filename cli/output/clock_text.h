// Local time as the exchange log writes it, 2026-03-01T14:05:09.123+08:00, and the short
// form of -v, 14:05:09.123.
#pragma once

#include <string>

std::string isoLocalTime();
std::string clockTime();
