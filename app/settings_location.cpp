// Portable or installed: which directory the serial layer and comm.set are handed.
#include "app/settings_location.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// Both sides canonical, so that /bin and /usr/bin on a merged-/usr system compare equal.
QString canonicalDir(const QString& dir) {
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(dir).absolutePath()) : canonical;
}
} // namespace

SettingsLocation chooseSettingsLocation(const QString& programDir, const QString& installedBinDir,
                                        const QString& userConfigDir) {
    const bool inPrefix =
        !installedBinDir.isEmpty() && canonicalDir(programDir) == canonicalDir(installedBinDir);
    // Root may write anywhere; the prefix test is what keeps an installed program, run as
    // root, out of /usr/bin.
    if (inPrefix || !QFileInfo(programDir).isWritable())
        return {SettingsMode::Installed, QDir::cleanPath(userConfigDir)};
    return {SettingsMode::Portable, QDir::cleanPath(QDir(programDir).absolutePath())};
}

SettingsLocation currentSettingsLocation() {
#ifdef ZR_INSTALL_BINDIR
    const QString installedBinDir = QStringLiteral(ZR_INSTALL_BINDIR);
#else
    const QString installedBinDir;
#endif
    return chooseSettingsLocation(
        QCoreApplication::applicationDirPath(), installedBinDir,
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

bool ensureSettingsDirectory(const SettingsLocation& location) {
    if (location.mode == SettingsMode::Portable || location.directory.isEmpty())
        return true;
    return QDir().mkpath(location.directory);
}

QString describeSettingsLocation(const SettingsLocation& location) {
    return location.mode == SettingsMode::Installed
               ? QStringLiteral("%1 (installed: the user's settings directory)")
                     .arg(QDir::toNativeSeparators(location.directory))
               : QStringLiteral("%1 (portable: the program's directory)")
                     .arg(QDir::toNativeSeparators(location.directory));
}
