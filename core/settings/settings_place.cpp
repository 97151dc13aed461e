// Portable or installed: which directory the serial layer and comm.set are handed.
#include "core/settings/settings_place.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {
// Both sides canonical, so that /bin and /usr/bin on a merged-/usr system compare equal;
// a path that cannot be resolved is compared as written, made absolute.
fs::path canonicalDir(const fs::path& dir) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(dir, error);
    if (!error)
        return canonical;
    fs::path absolute = fs::absolute(dir, error);
    return (error ? dir : absolute).lexically_normal();
}

// "a/b/" and "a/b" are one directory: no trailing separator in what is shown or compared.
fs::path withoutTrailingSeparator(fs::path dir) {
    dir = dir.lexically_normal();
    if (dir.has_relative_path() && !dir.has_filename())
        dir = dir.parent_path();
    return dir;
}

bool usable(const std::optional<std::string>& value) {
    return value && !value->empty() && fs::path(*value).is_absolute();
}
} // namespace

SettingsPlace chooseSettingsPlace(const fs::path& programDir, const fs::path& installedBinDir,
                                  const fs::path& userConfigDir, bool programDirWritable) {
    const bool inPrefix =
        !installedBinDir.empty() && canonicalDir(programDir) == canonicalDir(installedBinDir);
    // Root may write anywhere; the prefix test is what keeps an installed program, run as
    // root, out of /usr/bin.
    if (inPrefix || !programDirWritable)
        return {SettingsMode::Installed, withoutTrailingSeparator(userConfigDir)};
    std::error_code error;
    const fs::path absolute = fs::absolute(programDir, error);
    return {SettingsMode::Portable, withoutTrailingSeparator(error ? programDir : absolute)};
}

UserConfigDir userConfigDirectory(const std::optional<std::string>& xdgConfigHome,
                                  const std::optional<std::string>& home,
                                  const std::optional<std::string>& passwdHome,
                                  const std::string& appName) {
    if (usable(xdgConfigHome))
        return {withoutTrailingSeparator(fs::path(*xdgConfigHome) / appName), {}};
    const std::optional<std::string>& base = usable(home) ? home : passwdHome;
    if (!usable(base))
        return {{},
                "no home directory: HOME is not set to an absolute path and the password "
                "database names none; set HOME or XDG_CONFIG_HOME"};
    return {withoutTrailingSeparator(fs::path(*base) / ".config" / appName), {}};
}
