// Where comm.set and the COMn links live. A program run from a folder of its own (the
// build tree, a copied folder, Windows) keeps them beside itself, as it always has. An
// installed program sits in a system directory that is shared by every user and must
// never be written to, even by root: it keeps them in the user's settings directory.
#pragma once

#include <QString>

enum class SettingsMode { Portable, Installed };

struct SettingsLocation {
    SettingsMode mode = SettingsMode::Portable;
    QString directory;
};

// installedBinDir is the bin directory of the install prefix (empty where the build knows
// none); userConfigDir the per-user settings directory. Installed means: programDir is
// installedBinDir, or this user cannot write programDir.
SettingsLocation chooseSettingsLocation(const QString& programDir, const QString& installedBinDir,
                                        const QString& userConfigDir);

// The same for the running program (QCoreApplication's directory, the build's prefix,
// QStandardPaths::AppConfigLocation).
SettingsLocation currentSettingsLocation();

// The user's settings directory is made on first use; false when that fails.
bool ensureSettingsDirectory(const SettingsLocation& location);

// "/home/ann/.config/zr4620d (installed: the user's settings directory)" and the like.
QString describeSettingsLocation(const SettingsLocation& location);
