// The simulated gauge on a fresh pseudo-terminal that no other program holds locked.
#pragma once

#include "bench/child_process.h"

#include <string>
#include <vector>

namespace simline {

// Starts `program` with `args` into `sim` and returns its pty's path, or "" when no free
// one came within a few attempts.
std::string start(child::Background& sim, const std::string& program,
                  std::vector<std::string> args);

} // namespace simline
