// The one line on standard error that says why a port did not open; the window itself
// stays silent or shows its own messages, as before.
#pragma once

#include "core/port_failure.h"

#include <QSerialPort>
#include <QString>

// QSerialPort reports a refused open(), a busy device and a lock held by another program
// all as PermissionError; whether this user may read and write the device tells them apart.
PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite);

// "zr4620d: COM4 (/dev/ttyUSB0) did not open: Permission denied. ..." with what to do.
// group is the device's group (dialout on Debian), user the name to put in it.
QString portFailureLine(int port, const QString& device, PortFailure failure,
                        const QString& systemReason, const QString& group, const QString& user);

// Both of the above for a device path as it is on this machine now.
QString describePortFailure(int port, const QString& device, QSerialPort::SerialPortError error,
                            const QString& systemReason);
