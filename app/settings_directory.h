// Where comm.set and the COMn links live: the core's rule (core/settings/settings_place.h) with
// what this system says, and the directory as the Qt side carries it.
#pragma once

#include "core/settings/settings_place.h"

#include <QString>

#include <optional>

struct SettingsLocation {
    SettingsMode mode = SettingsMode::Portable;
    QString directory;
};

// installedBinDir is the bin directory of the install prefix (empty where the build knows
// none); userConfigDir the per-user settings directory. Installed means: programDir is
// installedBinDir, or this user cannot write programDir.
SettingsLocation chooseSettingsLocation(const QString& programDir, const QString& installedBinDir,
                                        const QString& userConfigDir);

// The same for the running program: its own directory, the build's prefix and the user's
// settings directory by the XDG rule (HOME, else the password database). nullopt, with
// problem saying why, when there is no directory to use: the program says so rather than
// use another directory.
std::optional<SettingsLocation> currentSettingsLocation(QString& problem);

// The user's settings directory is made on first use; "Cannot create DIR: reason." when
// that fails, empty otherwise.
QString ensureSettingsDirectory(const SettingsLocation& location);

// "/home/ann/.config/zr4620d (installed: the user's settings directory)" and the like.
QString describeSettingsLocation(const SettingsLocation& location);
