// Making, removing and describing COMn links; POSIX file types behind an #ifdef.
#include "serial/port_links.h"

#include "core/network/line_address.h"
#include "core/settings/terminal_devices.h"
#include "serial/port_device_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {
QString comName(int port) {
    return QStringLiteral("COM%1").arg(port);
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why target cannot be a serial port; empty when it is one. Opening follows links, as the
// tool's own opening will; O_NONBLOCK so that a modem line without carrier does not hang
// the question, O_NOCTTY so that asking does not make it this process's terminal.
QString notASerialPort(const QString& target) {
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(target);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return errno == ENOENT ? QCoreApplication::translate("PortLinks", "does not exist")
                               : QCoreApplication::translate("PortLinks", "cannot be examined (%1)")
                                     .arg(systemReason(errno));
    if (!S_ISCHR(info.st_mode))
        return QCoreApplication::translate("PortLinks", "is not a serial device");
#ifdef Q_OS_LINUX
    if (isTerminalStandIn(major(info.st_rdev), minor(info.st_rdev)))
        return QCoreApplication::translate(
            "PortLinks", "is not a serial device but a stand-in for this process's terminal");
#endif
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A port this user may not open yet (not in dialout) or one in use is still a port;
        // the link is what the user needs before either is mended.
        if (errno == EACCES || errno == EPERM || errno == EBUSY)
            return {};
        return QCoreApplication::translate("PortLinks", "does not open as a serial device (%1)")
            .arg(systemReason(errno));
    }
    termios attributes{};
    const bool terminal = ::tcgetattr(fd, &attributes) == 0;
    const int error = errno;
    ::close(fd);
    if (!terminal)
        return QCoreApplication::translate("PortLinks", "is not a serial device (%1)")
            .arg(systemReason(error));
    return {};
#else
    Q_UNUSED(target);
    return QCoreApplication::translate("PortLinks", "is not a serial device");
#endif
}

QString makeDirectoryStep(const QString& dir);
} // namespace

QString makeDirectories(const QString& dir) {
    return makeDirectoryStep(dir);
}

namespace {
// Each step's failure names the path and the system's reason.
QString makeDirectoryStep(const QString& dir) {
#ifdef Q_OS_UNIX
    QString made;
    for (const QString& part :
         QDir::cleanPath(QDir(dir).absolutePath()).split(u'/', Qt::SkipEmptyParts)) {
        made += u'/' + part;
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST)
            return QCoreApplication::translate("PortLinks", "Cannot create %1: %2.")
                .arg(QDir::toNativeSeparators(made), systemReason(errno));
    }
    if (!QFileInfo(dir).isDir())
        return QCoreApplication::translate("PortLinks", "Cannot create %1: %2.")
            .arg(QDir::toNativeSeparators(dir), systemReason(ENOTDIR));
    return {};
#else
    return QDir().mkpath(dir) ? QString()
                              : QCoreApplication::translate("PortLinks", "Cannot create %1.")
                                    .arg(QDir::toNativeSeparators(dir));
#endif
}

QString removeLink(const QString& link) {
#ifdef Q_OS_UNIX
    if (::unlink(QFile::encodeName(link).constData()) != 0)
        return QCoreApplication::translate("PortLinks", "Cannot remove %1: %2.")
            .arg(QDir::toNativeSeparators(link), systemReason(errno));
    return {};
#else
    return QFile::remove(link) ? QString()
                               : QCoreApplication::translate("PortLinks", "Cannot remove %1.")
                                     .arg(QDir::toNativeSeparators(link));
#endif
}

QString makeLink(const QString& target, const QString& link) {
#ifdef Q_OS_UNIX
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        return QCoreApplication::translate("PortLinks", "Cannot create the link %1: %2.")
            .arg(QDir::toNativeSeparators(link), systemReason(errno));
    return {};
#else
    return QFile::link(target, link)
               ? QString()
               : QCoreApplication::translate("PortLinks", "Cannot create the link %1.")
                     .arg(QDir::toNativeSeparators(link));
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
    if (entry.isSymLink() && looksLikeLineAddress(device.toStdString())) {
        const std::string problem = lineAddressProblem(device.toStdString());
        if (!problem.empty())
            return QCoreApplication::translate("PortLinks", "%1 -> %2 (link in %3, not usable: %4)")
                .arg(comName(port), device, QDir::toNativeSeparators(settingsDir),
                     QString::fromStdString(problem));
        return QCoreApplication::translate("PortLinks", "%1 -> %2 (network line, link in %3)")
            .arg(comName(port), device, QDir::toNativeSeparators(settingsDir));
    }
    const QString state = QFileInfo::exists(device)
                              ? QString()
                              : QCoreApplication::translate("PortLinks", ", missing");
    if (entry.isSymLink())
        return QCoreApplication::translate("PortLinks", "%1 -> %2 (link in %3%4)")
            .arg(comName(port), device, QDir::toNativeSeparators(settingsDir), state);
    if (entry.exists())
        return QCoreApplication::translate("PortLinks",
                                           "%1 = %2 (a file in the settings directory%3)")
            .arg(comName(port), device, state);
    return QCoreApplication::translate("PortLinks", "%1 = %2 (no link, the fallback device%3)")
        .arg(comName(port), device, state);
}

PortLinkResult applyPortMapping(const PortMapping& mapping, const QString& settingsDir) {
    const QString name = comName(mapping.port);
    const QString linkPath = QDir(settingsDir).absoluteFilePath(name);
    const QFileInfo entry(linkPath);
    // exists() follows the link: a dangling one, as an unplugged adapter leaves, is a link.
    if (entry.exists() && !entry.isSymLink())
        return {false, QCoreApplication::translate(
                           "PortLinks",
                           "%1 is not a link; it is left as it is. Remove it by hand to map %2.")
                           .arg(QDir::toNativeSeparators(linkPath), name)};

    if (mapping.target.isEmpty()) {
        if (!entry.isSymLink())
            return {true, QCoreApplication::translate("PortLinks",
                                                      "%1 has no link in %2; it stands for %3.")
                              .arg(name, QDir::toNativeSeparators(settingsDir),
                                   portDeviceName(mapping.port, settingsDir))};
        if (const QString problem = removeLink(linkPath); !problem.isEmpty())
            return {false, problem};
        return {true, QCoreApplication::translate("PortLinks", "Removed %1; %2 now stands for %3.")
                          .arg(QDir::toNativeSeparators(linkPath), name,
                               portDeviceName(mapping.port, settingsDir))};
    }

    // A device server's address is stored as the link's text; nothing is resolved or
    // connected now, the server need not be up yet.
    const bool network = looksLikeLineAddress(mapping.target.toStdString());
    if (network) {
        const std::string problem = lineAddressProblem(mapping.target.toStdString());
        if (!problem.empty())
            return {false, QCoreApplication::translate("PortLinks", "%1; %2 is unchanged.")
                               .arg(QString::fromStdString(problem), name)};
    }
    const QString target = network ? QString::fromStdString(lineAddressText(
                                         *parseLineAddress(mapping.target.toStdString())))
                                   : QFileInfo(mapping.target).absoluteFilePath();
    if (const QString why = network ? QString() : notASerialPort(target); !why.isEmpty())
        return {false, QCoreApplication::translate(
                           "PortLinks",
                           "%1 %2 (a serial port is a terminal device, such as /dev/ttyUSB0 or a "
                           "name under /dev/serial/by-id/); %3 is unchanged.")
                           .arg(target, why, name)};
    if (const QString problem = makeDirectories(settingsDir); !problem.isEmpty())
        return {false, problem};
    if (entry.isSymLink()) {
        if (const QString problem = removeLink(linkPath); !problem.isEmpty())
            return {false, problem};
    }
    if (const QString problem = makeLink(target, linkPath); !problem.isEmpty())
        return {false, problem};
    if (network)
        return {true,
                QCoreApplication::translate("PortLinks", "%1 -> %2 (network line, link in %3)")
                    .arg(name, target, QDir::toNativeSeparators(settingsDir))};
    return {true, QCoreApplication::translate("PortLinks", "%1 -> %2 (link in %3)")
                      .arg(name, target, QDir::toNativeSeparators(settingsDir))};
}
