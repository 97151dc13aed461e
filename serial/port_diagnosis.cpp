// Telling the operator why a port did not open, in words that lead to the fix.
#include "serial/port_diagnosis.h"

#include <QFileInfo>

PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite) {
    if (error == QSerialPort::DeviceNotFoundError || !deviceExists)
        return PortFailure::NoDevice;
    if (error == QSerialPort::PermissionError)
        return userMayReadWrite ? PortFailure::InUse : PortFailure::PermissionDenied;
    return PortFailure::Other;
}

QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const QString& group, const QString& user) {
    const QString head =
        QStringLiteral("zr4620d: COM%1 (%2) did not open: %3.")
            .arg(port)
            .arg(device, systemReason.isEmpty() ? QStringLiteral("unknown error") : systemReason);
    switch (failure) {
    case PortFailure::NoDevice:
        return head + QStringLiteral(" No such device: plug the adapter in, or point COM%1 at "
                                     "it with  zr4620d --map COM%1=/dev/serial/by-id/...  "
                                     "(zr4620d --ports lists the ports).")
                          .arg(port);
    case PortFailure::PermissionDenied: {
        const QString who = user.isEmpty() ? QStringLiteral("USERNAME") : user;
        const QString grp = group.isEmpty() ? QStringLiteral("dialout") : group;
        return head + QStringLiteral(" This user may not use it: join the %1 group with  "
                                     "sudo usermod -aG %1 \"$USER\"  (as root:  usermod -aG "
                                     "%1 %2), then log in again.")
                          .arg(grp, who);
    }
    case PortFailure::InUse:
        return head + QStringLiteral(" The port is in use or locked by another program; "
                                     "close that program (or its serial console) and choose "
                                     "the port again.");
    case PortFailure::Other:
        break;
    }
    return head;
}

QString describePortFailure(int port, const QString& device, QSerialPort::SerialPortError error,
                            const QString& systemReason) {
    const QFileInfo info(device);
    const bool exists = info.exists();
    const PortFailure failure =
        classifyPortFailure(error, exists, exists && info.isReadable() && info.isWritable());
    // The device's group helps only if that group may read and write it; otherwise name
    // Debian's group for serial ports.
    const QFileDevice::Permissions groupRw = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    const QString group =
        exists && (info.permissions() & groupRw) == groupRw ? info.group() : QString();
    return portFailureLine(port, device, failure, systemReason, group,
                           qEnvironmentVariable("USER"));
}
