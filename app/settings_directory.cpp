// Portable or installed: which directory the serial layer and comm.set are handed.
#include "app/settings_directory.h"

#include "serial/port_links.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <optional>
#include <string>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {
fs::path bytesOf(const QString& name) {
    return fs::path(QFile::encodeName(name).toStdString());
}

std::optional<QString> qtName(const fs::path& path) {
    const QByteArray bytes = QByteArray::fromStdString(path.string());
    const QString name = QFile::decodeName(bytes);
    // A name that does not survive the way through QString would make Qt open another file.
    if (QFile::encodeName(name) != bytes)
        return std::nullopt;
    return name;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> passwordDatabaseHome() {
#ifdef Q_OS_UNIX
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return std::string(entry->pw_dir);
#endif
    return std::nullopt;
}

// The program's directory as the system spells it; Qt's answer is empty for a path it cannot
// resolve, which would quietly become the working directory.
std::optional<fs::path> programDirectory() {
#ifdef Q_OS_LINUX
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error && exe.is_absolute())
        return exe.parent_path();
#endif
    const QString dir = QCoreApplication::applicationDirPath();
    if (dir.isEmpty())
        return std::nullopt;
    return bytesOf(dir);
}

bool writable(const fs::path& dir) {
#ifdef Q_OS_UNIX
    return access(dir.c_str(), W_OK) == 0;
#else
    return QFileInfo(QFile::decodeName(QByteArray::fromStdString(dir.string()))).isWritable();
#endif
}

std::optional<SettingsLocation> fromPlace(const SettingsPlace& place, QString& problem) {
    const std::optional<QString> name = qtName(place.directory);
    if (!name) {
        problem =
            QCoreApplication::translate("SettingsLocation",
                                        "the settings directory %1 has a name that is not valid "
                                        "text in this locale; move the program or set "
                                        "XDG_CONFIG_HOME")
                .arg(QString::fromLocal8Bit(QByteArray::fromStdString(place.directory.string())));
        return std::nullopt;
    }
    return SettingsLocation{place.mode, *name};
}
} // namespace

SettingsLocation chooseSettingsLocation(const QString& programDir, const QString& installedBinDir,
                                        const QString& userConfigDir) {
    const SettingsPlace place =
        chooseSettingsPlace(bytesOf(programDir), bytesOf(installedBinDir), bytesOf(userConfigDir),
                            QFileInfo(programDir).isWritable());
    // Names that came as QString go back as QString.
    return {place.mode, QFile::decodeName(QByteArray::fromStdString(place.directory.string()))};
}

std::optional<SettingsLocation> currentSettingsLocation(QString& problem) {
#ifdef ZR_INSTALL_BINDIR
    const fs::path installedBinDir = ZR_INSTALL_BINDIR;
#else
    const fs::path installedBinDir;
#endif
    const std::optional<fs::path> programDir = programDirectory();
    if (!programDir) {
        problem = QCoreApplication::translate("SettingsLocation",
                                              "the program's own directory cannot be found");
        return std::nullopt;
    }
    const UserConfigDir user = userConfigDirectory(
        environment("XDG_CONFIG_HOME"), environment("HOME"), passwordDatabaseHome(),
        QCoreApplication::applicationName().toStdString());
    const SettingsPlace place =
        chooseSettingsPlace(*programDir, installedBinDir, user.directory, writable(*programDir));
    if (place.mode == SettingsMode::Installed && place.directory.empty()) {
        problem = QString::fromStdString(user.problem);
        return std::nullopt;
    }
    return fromPlace(place, problem);
}

QString ensureSettingsDirectory(const SettingsLocation& location) {
    if (location.mode == SettingsMode::Portable || location.directory.isEmpty())
        return {};
    return makeDirectories(location.directory);
}

QString describeSettingsLocation(const SettingsLocation& location) {
    return location.mode == SettingsMode::Installed
               ? QCoreApplication::translate("SettingsLocation",
                                             "%1 (installed: the user's settings directory)")
                     .arg(QDir::toNativeSeparators(location.directory))
               : QCoreApplication::translate("SettingsLocation",
                                             "%1 (portable: the program's directory)")
                     .arg(QDir::toNativeSeparators(location.directory));
}
