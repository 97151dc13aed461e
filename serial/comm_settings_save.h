// Saving comm.set through the system's safe-replace machinery; the reader stays in the
// core, plain C++.
#pragma once

#include "core/settings/comm_settings.h"

#include <filesystem>

// Replaces the whole file, keeping its mode, or leaves the old one untouched and returns
// false; in a directory that refuses new files, a writable file is rewritten in place.
[[nodiscard]] bool writeCommSettings(const std::filesystem::path& file,
                                     const CommSettings& settings);
