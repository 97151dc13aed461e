// The core's rule for COMn, with the names as Qt carries them.
#include "serial/port_device_name.h"

#include <QFile>

QString portDeviceName(int port, const QString& programDir, PortPlatform platform) {
    // Through the local 8-bit encoding both ways, so that a name is the bytes the system has.
    const std::filesystem::path dir(QFile::encodeName(programDir).toStdString());
    return QFile::decodeName(
        QByteArray::fromStdString(portDevicePath(port, dir, platform).string()));
}
