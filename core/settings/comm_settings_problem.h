// Why a comm.set is not the plain line it should be, in the words the window's start-up
// uses (its translated copy is app/comm_settings_report.cpp), for front ends without Qt.
#pragma once

#include "core/settings/comm_settings.h"

#include <string>

// Empty when the file is fine (or absent). file is the path as the operator should see it.
[[nodiscard]] std::string commSettingsProblemLine(const CommSettingsRead& read,
                                                  const std::string& file);
// Whether start-up takes no port from it at all (the window then reports the start-up
// failure): unreadable, or an item that is no number.
[[nodiscard]] bool commSettingsUnusable(const CommSettingsRead& read);
