// The one line on standard error that says why a port did not open, or that it was lost;
// the window itself stays silent or shows its own messages, as before. The words are the
// core's (core/settings/port_failure.h), in the reader's language; this layer only finds
// out what happened.
#pragma once

#include "core/settings/port_failure.h"

#include <QSerialPort>
#include <QString>

// QSerialPort reports a refused open(), a busy device and a lock held by another program
// all as PermissionError; whether this user may read and write the device tells them apart.
PortFailure classifyPortFailure(QSerialPort::SerialPortError error, bool deviceExists,
                                bool userMayReadWrite);

// What a failed opening of device comes to, asked of the device as it is now: the system's
// own reason in the locale's language where the device can be asked again (Qt's words,
// qtReason, would follow the window's Chinese translation of Qt), its owner and mode.
PortFailureFacts gatherPortFailureFacts(const QString& device, QSerialPort::SerialPortError error,
                                        const QString& qtReason);

// The core's line for the window program, translated. command is the program as the user
// started it (argv[0]), for the commands the advice names.
QString portFailureLine(int port, const QString& device, const PortFailureFacts& facts,
                        const QString& command = QStringLiteral("zr4620d"),
                        const QString& user = qEnvironmentVariable("USER"));

// Both of the above.
QString describePortFailure(int port, const QString& device, QSerialPort::SerialPortError error,
                            const QString& qtReason,
                            const QString& command = QStringLiteral("zr4620d"));

// The line for the first request after the device hung up (unplugged, switched off).
QString deviceLostLine(int port, const QString& device, const QString& command);
