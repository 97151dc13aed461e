// Maps the port number the operator chooses (COM1, COM2, ...) to the device the system opens.
#pragma once

#include "core/settings/com_port_devices.h"

#include <QString>

// Windows: "COMn". POSIX: an entry "COMn" in programDir (normally a link such as
// COM4 -> /dev/ttyUSB0) names the device; without one, port n is /dev/ttyS<n-1>.
// A dangling link still yields its target, so that opening it fails like an absent device.
QString portDeviceName(int port, const QString& programDir,
                       PortPlatform platform = kNativePortPlatform);
