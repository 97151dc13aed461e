// The COMn links of a settings directory, as the operator manages them from the command
// line (zr4620d --ports, --map COM4=/dev/serial/by-id/...).
#pragma once

#include <QString>

#include <optional>

// The port list has COM1 to COM16; these are the names --map accepts.
inline constexpr int kFirstMappablePort = 1;
inline constexpr int kLastMappablePort = 16;

struct PortMapping {
    int port = 0;
    QString target; // empty: remove the link
};

// "COM4=/dev/ttyUSB0" or "COM4=" (case of "COM" ignored); nullopt for anything else.
std::optional<PortMapping> parsePortMapping(const QString& text);

// What COMn stands for now: "COM4 -> /dev/ttyUSB0 (link in DIR)", "COM1 = /dev/ttyS0
// (no link, the fallback device)", with "missing" when the device is not there;
// "COM5 -> tcp://10.0.0.7:4001 (network line, link in DIR)" for a device server.
QString describePort(int port, const QString& settingsDir);

// Makes dir and the directories above it; "Cannot create DIR: reason." for the first that
// fails, empty when all is well. The settings directory is made the same way.
QString makeDirectories(const QString& dir);

struct PortLinkResult {
    bool ok = false;
    QString message; // one line for the operator, success or refusal
};

// Makes settingsDir/COMn a symbolic link to target, replacing an older link of that name;
// an empty target removes the link. A target that is not a character device, or a COMn
// that is not a link, is refused and nothing changes. The target is kept as given (made
// absolute), so that a /dev/serial/by-id/ name keeps following its adapter. A target
// tcp://HOST:PORT or rfc2217://HOST:PORT becomes the link's text (not resolved, not
// connected); a malformed one is refused with its one-line reason.
PortLinkResult applyPortMapping(const PortMapping& mapping, const QString& settingsDir);
