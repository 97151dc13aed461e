// Which laboratory profile a command works under: --lab FILE, else lab.json in the settings
// directory (the window's, as for comm.set) when it is there, else none.
#pragma once

#include "cli/output/lab_profile.h"
#include "cli/output/printer.h"

#include <optional>
#include <string>

// False, with the refusal said ("--lab FILE: method.approved_by: missing"), when the profile
// named or found is unusable; true with lab empty when there is none. A relative register.dir
// is taken from the profile's own folder, so that it does not change with the shell's.
[[nodiscard]] bool loadLab(const std::string& given, std::optional<LabProfile>& lab, Printer& out);
