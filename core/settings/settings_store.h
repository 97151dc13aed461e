// Where port selection keeps the operator's choice: comm.set in the settings directory
// for the program, a fake in tests.
#pragma once

#include "core/settings/comm_settings.h"

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    [[nodiscard]] virtual CommSettingsRead read() = 0;
    // false when the old settings are kept because the new ones could not be saved.
    [[nodiscard]] virtual bool write(const CommSettings& settings) = 0;
};
