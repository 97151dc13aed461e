// comm.set in a settings directory, as port selection keeps it.
#pragma once

#include "core/settings/settings_store.h"
#include "serial/comm_settings_save.h"

#include <filesystem>
#include <utility>

class CommSettingsFile : public SettingsStore {
public:
    explicit CommSettingsFile(std::filesystem::path file) : m_file(std::move(file)) {}

    CommSettingsRead read() override { return readCommSettings(m_file); }
    bool write(const CommSettings& settings) override {
        return writeCommSettings(m_file, settings);
    }

private:
    std::filesystem::path m_file;
};
