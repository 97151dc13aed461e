// The one line that says why a port did not open, in words that lead to the fix. Every
// program prints this line: the window (through its translation), the shell program and
// --check-port; each only gathers the facts.
#pragma once

#include "core/settings/com_port_devices.h"
#include "core/settings/port_lock.h"
#include "core/text/text_arguments.h"

#include <functional>
#include <optional>
#include <string>

enum class PortFailure { NoDevice, PermissionDenied, InUse, NotASerialPort, Other };

// Marks a text for the window's translation tool; the core itself keeps the English.
#define ZR_PORT_TEXT(context, text) text

// How a refused open is told apart: an absent device, then whether this user may read and
// write it (a busy device and a lock held by another program are refused alike).
[[nodiscard]] PortFailure classifyOpenFailure(bool deviceMissing, bool permissionRefused,
                                              bool userMayReadWrite);

// What is known about one failed opening.
struct PortFailureFacts {
    PortFailure failure = PortFailure::Other;
    std::string reason;     // the system's words (or what the check found); empty: unknown
    std::string group;      // the device's group, where that group may read and write it
    bool rootOnly = false;  // owner root, nothing for group and others: no group helps
    PortHolder holder;      // InUse: who has the port (pid 0: not known)
    std::string staleLock;  // InUse: a lock file left by an ended process...
    long long stalePid = 0; // ...this one, which this user may not remove
    // InUse: a lock file that names no live process, and why it still refuses the port.
    std::string lockFile;
    LockFileState lockState = LockFileState::Named;
};

// Who says it, about which port.
struct PortFailureSubject {
    std::string program = "zr4620d"; // the program that reports, at the head of the line
    std::string command = "zr4620d"; // the window program as the user starts it (--map, --ports)
    int port = 0;                    // COMn's n; 0 for a device named by its path
    std::string device;              // what the system was asked to open
    std::string user;                // for "usermod -aG GROUP user"; empty: USERNAME
    PortPlatform platform = kNativePortPlatform;
};

// The advice's facts from the device's mode bits (0600 and the like), its owner and the
// name of its group: which group to join, or that no group helps.
void addDeviceAccess(PortFailureFacts& facts, unsigned mode, unsigned ownerUid,
                     const std::string& groupName);

// A lock that refuses the port, as facts for the line: InUse with its holder, or with the
// stale lock file this user cannot remove. nullopt for a free (or unknowable) lock.
[[nodiscard]] std::optional<PortFailureFacts> lockFailureFacts(const PortLockResult& lock);

// "zr4620d-cli: COM4 (/dev/ttyUSB0) did not open: Permission denied. ..." with what to do.
[[nodiscard]] std::string portFailureText(const PortFailureSubject& subject,
                                          const PortFailureFacts& facts,
                                          const TextTranslation& translate = {});

// The window program as the user would start it, from how this program was started: beside
// it when argv[0] names a directory (a build tree, not on the PATH), else by name.
[[nodiscard]] std::string siblingCommand(const std::string& argv0, const std::string& name);
