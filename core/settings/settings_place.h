// Where comm.set and the COMn links live. A program run from a folder of its own (the
// build tree, a copied folder, Windows) keeps them beside itself, as it always has. An
// installed program sits in a system directory that is shared by every user and must
// never be written to, even by root: it keeps them in the user's settings directory.
// Pure: what the system says (environment, password database, permissions) comes from the
// caller, so that the window and the command line decide alike and tests need no system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

enum class SettingsMode { Portable, Installed };

struct SettingsPlace {
    SettingsMode mode = SettingsMode::Portable;
    std::filesystem::path directory;
};

// installedBinDir is the bin directory of the install prefix (empty where the build knows
// none); userConfigDir the per-user settings directory. Installed means: programDir is
// installedBinDir, or this user cannot write programDir (programDirWritable).
[[nodiscard]] SettingsPlace chooseSettingsPlace(const std::filesystem::path& programDir,
                                                const std::filesystem::path& installedBinDir,
                                                const std::filesystem::path& userConfigDir,
                                                bool programDirWritable);

struct UserConfigDir {
    std::filesystem::path directory; // empty when problem says why there is none
    std::string problem;
};

// The XDG rule: $XDG_CONFIG_HOME/app when it is absolute (a relative one is ignored), else
// HOME/.config/app. home is $HOME; when it is unset, empty or relative, passwdHome (the
// home of the user's entry in the password database, looked up by the caller) is used.
// Values are nullopt where the variable or entry does not exist. The bytes go through as
// they are: no decoding, no length limit.
[[nodiscard]] UserConfigDir userConfigDirectory(const std::optional<std::string>& xdgConfigHome,
                                                const std::optional<std::string>& home,
                                                const std::optional<std::string>& passwdHome,
                                                const std::string& appName);
