// The one line on standard error that says why a port did not open, or that it was lost;
// the window itself stays silent or shows its own messages, as before.
#pragma once

#include "core/settings/port_failure.h"

#include <QSerialPort>
#include <QString>

// QSerialPort reports a refused open(), a busy device and a lock held by another program
// all as PermissionError; whether this user may read and write the device tells them apart.
PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite);

// What is known about a failed opening beyond its kind, for the advice.
struct PortFailureDetail {
    QString group;         // the group that may read and write the device; empty: dialout
    bool rootOnly = false; // owned by root, nothing for group and others: no group helps
    QString lockFile;      // a lock file left by a process that has ended...
    qint64 lockPid = 0;    // ...with that process's number, which this user cannot remove
    QString command = QStringLiteral("zr4620d"); // the program as started, for the advice
};

// The advice for a device this user may not open, from its mode bits (0600 and the like),
// its owner and its group's name.
PortFailureDetail permissionDetail(unsigned mode, unsigned ownerUid, const QString& groupName);

// "zr4620d: COM4 (/dev/ttyUSB0) did not open: Permission denied. ..." with what to do.
// group is the device's group (dialout on Debian), user the name to put in it.
QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const QString& group, const QString& user);
QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const PortFailureDetail& detail,
                        const QString& user);

// Both of the above for a device path as it is on this machine now. The reason is the
// system's, in the locale's language, where the device can be asked again; qtReason
// (Qt's words) otherwise.
QString describePortFailure(int port, const QString& device, QSerialPort::SerialPortError error,
                            const QString& qtReason,
                            const QString& command = QStringLiteral("zr4620d"));

// The line for the first request after the device hung up (unplugged, switched off).
QString deviceLostLine(int port, const QString& device, const QString& command);
