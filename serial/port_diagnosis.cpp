// Telling the operator why a port did not open, in words that lead to the fix.
#include "serial/port_diagnosis.h"

#include <QFileInfo>

PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite) {
    return classifyOpenFailure(error == QSerialPort::DeviceNotFoundError || !deviceExists,
                               error == QSerialPort::PermissionError, userMayReadWrite);
}

QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const QString& group, const QString& user) {
    return QString::fromStdString(portFailureText(port, device.toStdString(), failure,
                                                  systemReason.toStdString(), group.toStdString(),
                                                  user.toStdString()));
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
