// zr4620d-cli --help in 80 columns. CLI11 2.1 writes each description on one line however
// long it is; here descriptions wrap under their column, and the main help lists each
// command with its arguments and its own options, so that one page (and the manual page
// help2man makes from it) holds every option.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>

std::shared_ptr<CLI::Formatter> makeHelpFormatter();
