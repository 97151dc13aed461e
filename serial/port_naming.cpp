// Port number to device path; the only place that knows how COMn is spelled on each system.
#include "serial/port_naming.h"

#include <QDir>
#include <QFileInfo>

QString portDeviceName(int port, const QString& programDir, PortPlatform platform) {
    const QString comName = QStringLiteral("COM%1").arg(port);
    if (platform == PortPlatform::Windows)
        return comName;

    // Operators on Linux have no COM names; a link beside the program lets them keep the
    // numbers of the port list (and of comm.set) while pointing at /dev/ttyUSB0 or the like.
    const QFileInfo entry(QDir(programDir).absoluteFilePath(comName));
    if (entry.isSymLink()) {
        // One level only and made absolute against the link's own directory; works for a
        // target that does not exist, unlike canonicalFilePath().
        return entry.symLinkTarget();
    }
    if (entry.exists())
        return entry.absoluteFilePath();
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}
