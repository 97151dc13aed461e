// Finding out why a port did not open; the words are the core's.
#include "serial/port_diagnosis.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite) {
    return classifyOpenFailure(error == QSerialPort::DeviceNotFoundError || !deviceExists,
                               error == QSerialPort::PermissionError, userMayReadWrite);
}

PortFailureFacts gatherPortFailureFacts(const QString& device, QSerialPort::SerialPortError error,
                                        const QString& qtReason) {
    const QFileInfo info(device);
    const bool exists = info.exists();
    PortFailureFacts facts;
    facts.failure =
        classifyPortFailure(error, exists, exists && info.isReadable() && info.isWritable());
    facts.reason = qtReason.toStdString();
    if (error == QSerialPort::UnsupportedOperationError && exists)
        facts.failure = PortFailure::NotASerialPort;
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(device);
    const int fd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    } else {
        const int openError = errno;
        facts.reason = QString::fromLocal8Bit(std::strerror(openError)).toStdString();
        if (openError == EACCES || openError == EPERM)
            facts.failure = PortFailure::PermissionDenied;
        else if (openError == EBUSY)
            facts.failure = PortFailure::InUse;
        else if (openError == ENOENT || openError == ENODEV || openError == ENXIO)
            facts.failure = PortFailure::NoDevice;
    }
    struct stat st {};
    if (facts.failure == PortFailure::PermissionDenied && ::stat(path.constData(), &st) == 0)
        addDeviceAccess(facts, st.st_mode, st.st_uid, info.group().toStdString());
#else
    const QFileDevice::Permissions groupRw = QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    if (exists && (info.permissions() & groupRw) == groupRw)
        facts.group = info.group().toStdString();
#endif
    return facts;
}

QString portFailureLine(int port, const QString& device, const PortFailureFacts& facts,
                        const QString& command, const QString& user) {
    PortFailureSubject subject;
    subject.program = "zr4620d";
    subject.command = command.toStdString();
    subject.port = port;
    subject.device = device.toStdString();
    subject.user = user.toStdString();
    return QString::fromStdString(portFailureText(subject, facts, [](const char* text) {
        return QCoreApplication::translate("PortDiagnosis", text).toStdString();
    }));
}

QString describePortFailure(int port, const QString& device, QSerialPort::SerialPortError error,
                            const QString& qtReason, const QString& command) {
    return portFailureLine(port, device, gatherPortFailureFacts(device, error, qtReason), command);
}

QString deviceLostLine(int port, const QString& device, const QString& command) {
    return QCoreApplication::translate(
               "PortDiagnosis",
               "zr4620d: COM%1 (%2) was lost: the device hung up (unplugged or switched off), "
               "and the port is closed. Plug it in and choose the port again (%3 --check-port "
               "tells whether it opens).")
        .arg(port)
        .arg(device, command);
}
