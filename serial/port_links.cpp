// Making, removing and describing COMn links; POSIX file types behind an #ifdef.
#include "serial/port_links.h"

#include "serial/port_naming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {
QString comName(int port) {
    return QStringLiteral("COM%1").arg(port);
}

// Follows links, as opening the device will.
bool isCharacterDevice(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISCHR(info.st_mode);
#else
    Q_UNUSED(path);
    return false;
#endif
}
} // namespace

std::optional<PortMapping> parsePortMapping(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^COM([0-9]{1,2})=(.*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int port = match.captured(1).toInt();
    if (port < kFirstMappablePort || port > kLastMappablePort)
        return std::nullopt;
    return PortMapping{port, match.captured(2)};
}

QString describePort(int port, const QString& settingsDir) {
    const QFileInfo entry(QDir(settingsDir).absoluteFilePath(comName(port)));
    const QString device = portDeviceName(port, settingsDir);
    const QString state = QFileInfo::exists(device) ? QString() : QStringLiteral(", missing");
    if (entry.isSymLink())
        return QStringLiteral("%1 -> %2 (link in %3%4)")
            .arg(comName(port), device, QDir::toNativeSeparators(settingsDir), state);
    if (entry.exists())
        return QStringLiteral("%1 = %2 (a file in the settings directory%3)")
            .arg(comName(port), device, state);
    return QStringLiteral("%1 = %2 (no link, the fallback device%3)")
        .arg(comName(port), device, state);
}

PortLinkResult applyPortMapping(const PortMapping& mapping, const QString& settingsDir) {
    const QString name = comName(mapping.port);
    const QString linkPath = QDir(settingsDir).absoluteFilePath(name);
    const QFileInfo entry(linkPath);
    if (entry.exists() && !entry.isSymLink())
        return {false, QStringLiteral("%1 is not a link; it is left as it is. Remove it "
                                      "by hand to map %2.")
                           .arg(QDir::toNativeSeparators(linkPath), name)};

    if (mapping.target.isEmpty()) {
        if (!entry.isSymLink())
            return {true, QStringLiteral("%1 has no link in %2; it stands for %3.")
                              .arg(name, QDir::toNativeSeparators(settingsDir),
                                   portDeviceName(mapping.port, settingsDir))};
        if (!QFile::remove(linkPath))
            return {false, QStringLiteral("Cannot remove %1.").arg(linkPath)};
        return {true, QStringLiteral("Removed %1; %2 now stands for %3.")
                          .arg(linkPath, name, portDeviceName(mapping.port, settingsDir))};
    }

    const QString target = QFileInfo(mapping.target).absoluteFilePath();
    if (!isCharacterDevice(target)) {
        const QString why = QFileInfo::exists(target) ? QStringLiteral("is not a serial device")
                                                      : QStringLiteral("does not exist");
        return {false, QStringLiteral("%1 %2 (a serial port is a character device, such as "
                                      "/dev/ttyUSB0 or a name under /dev/serial/by-id/); "
                                      "%3 is unchanged.")
                           .arg(target, why, name)};
    }
    if (!QDir().mkpath(settingsDir))
        return {false, QStringLiteral("Cannot create %1.").arg(settingsDir)};
    if (entry.isSymLink() && !QFile::remove(linkPath))
        return {false, QStringLiteral("Cannot replace %1.").arg(linkPath)};
    if (!QFile::link(target, linkPath))
        return {false, QStringLiteral("Cannot create the link %1.").arg(linkPath)};
    return {true, QStringLiteral("%1 -> %2 (link in %3)")
                      .arg(name, target, QDir::toNativeSeparators(settingsDir))};
}
