// Telling the operator why a port did not open, and what to do about it.
#include "core/settings/port_failure.h"

#include <cstring>
#include <optional>
#include <vector>

namespace {

// The texts, in the context the window's translation keeps them under.
constexpr const char* kHeadCom = ZR_PORT_TEXT("PortDiagnosis", "%1: COM%2 (%3) did not open: %4.");
constexpr const char* kHeadPath = ZR_PORT_TEXT("PortDiagnosis", "%1: %2 did not open: %3.");
constexpr const char* kUnknown = ZR_PORT_TEXT("PortDiagnosis", "unknown error");
constexpr const char* kNoDeviceCom = ZR_PORT_TEXT(
    "PortDiagnosis", "No such device: plug the adapter in, or point COM%1 at it with  %2 --map "
                     "COM%1=/dev/serial/by-id/...  (%2 --ports lists the ports).");
constexpr const char* kNoDevicePath =
    ZR_PORT_TEXT("PortDiagnosis", "No such device: plug the adapter in, or check the device's "
                                  "name (%1 --ports lists the ports).");
constexpr const char* kNoDeviceWindows =
    ZR_PORT_TEXT("PortDiagnosis", "No such device: plug the adapter in, or look up its COM "
                                  "number in the Device Manager (Ports (COM & LPT)).");
constexpr const char* kRootOnly = ZR_PORT_TEXT(
    "PortDiagnosis", "Only root can open it (owner root, no access for any group): run the tool "
                     "as root, or give the device to the dialout group with a udev rule "
                     "(GROUP=\"dialout\", MODE=\"0660\").");
constexpr const char* kJoinGroup =
    ZR_PORT_TEXT("PortDiagnosis", "This user may not use it: join the %1 group with  sudo "
                                  "usermod -aG %1 \"$USER\"  (as root:  usermod -aG %1 %2), "
                                  "then log in again.");
constexpr const char* kStaleLockReason =
    ZR_PORT_TEXT("PortDiagnosis", "its lock file cannot be taken over");
constexpr const char* kStaleLock = ZR_PORT_TEXT(
    "PortDiagnosis", "The lock file %1 was left by process %2, which has ended, and this user "
                     "cannot remove it: remove it as root (rm %1).");
constexpr const char* kHeldByReason = ZR_PORT_TEXT("PortDiagnosis", "in use by %1 (process %2)");
constexpr const char* kHeldBy =
    ZR_PORT_TEXT("PortDiagnosis", "One program at a time drives the port: close that program, "
                                  "or wait until it ends, and try again.");
constexpr const char* kInUse = ZR_PORT_TEXT(
    "PortDiagnosis", "The port is in use or locked by another program; close that program (or "
                     "its serial console) and try again.");
constexpr const char* kNotSerialWindows =
    ZR_PORT_TEXT("PortDiagnosis", "It is not a serial port: give COMn (the Device Manager lists "
                                  "them under Ports (COM & LPT)).");
constexpr const char* kNotSerialPosix =
    ZR_PORT_TEXT("PortDiagnosis", "It is not a serial port: give COMn or a serial device such as "
                                  "/dev/ttyUSB0 (%1 --ports lists the ports).");
constexpr const char* kUnknownProgram = ZR_PORT_TEXT("PortDiagnosis", "another program");
// A lock file that names no live process, by why it still refuses the port.
constexpr const char* kUnwrittenReason =
    ZR_PORT_TEXT("PortDiagnosis", "its lock file %1 names no process yet");
constexpr const char* kUnwritten = ZR_PORT_TEXT(
    "PortDiagnosis", "Another program is taking the port now, or left a lock file without its "
                     "process number: try again in a few seconds (such a file is removed once "
                     "it is 5 s old).");
constexpr const char* kFlockedReason =
    ZR_PORT_TEXT("PortDiagnosis", "its lock file %1 is held by a process it does not name");
constexpr const char* kFlocked = ZR_PORT_TEXT(
    "PortDiagnosis", "A program holds the lock without writing its number (lslocks shows "
                     "which): close it and try again.");
constexpr const char* kLinkReason =
    ZR_PORT_TEXT("PortDiagnosis", "its lock file %1 is a symbolic link, which is not followed");
constexpr const char* kLink = ZR_PORT_TEXT(
    "PortDiagnosis", "A lock file is a plain file: remove the link (rm %1, as root where this "
                     "user may not) and try again.");
constexpr const char* kUnreadableReason =
    ZR_PORT_TEXT("PortDiagnosis", "its lock file %1 cannot be read by this user");
constexpr const char* kUnreadable = ZR_PORT_TEXT(
    "PortDiagnosis", "Another user's program may hold the port: close it, or see as root who "
                     "wrote the lock file (cat %1).");
constexpr const char* kDirectoryReason =
    ZR_PORT_TEXT("PortDiagnosis", "a directory stands where its lock file %1 goes");
constexpr const char* kDirectory = ZR_PORT_TEXT(
    "PortDiagnosis", "No program makes such a directory: remove it (rm -r %1, as root where this "
                     "user may not) and try again.");

struct LockStateTexts {
    const char* reason;
    const char* advice;
};
// Nothing for a lock file that names its holder: the holder is the reason.
std::optional<LockStateTexts> lockStateTexts(LockFileState state) {
    switch (state) {
    case LockFileState::Named:
        break;
    case LockFileState::Unwritten:
        return LockStateTexts{kUnwrittenReason, kUnwritten};
    case LockFileState::Flocked:
        return LockStateTexts{kFlockedReason, kFlocked};
    case LockFileState::Link:
        return LockStateTexts{kLinkReason, kLink};
    case LockFileState::Unreadable:
        return LockStateTexts{kUnreadableReason, kUnreadable};
    case LockFileState::Directory:
        return LockStateTexts{kDirectoryReason, kDirectory};
    }
    return std::nullopt;
}

} // namespace

PortFailure classifyOpenFailure(bool deviceMissing, bool permissionRefused, bool userMayReadWrite) {
    if (deviceMissing)
        return PortFailure::NoDevice;
    if (permissionRefused)
        return userMayReadWrite ? PortFailure::InUse : PortFailure::PermissionDenied;
    return PortFailure::Other;
}

void addDeviceAccess(PortFailureFacts& facts, unsigned mode, unsigned ownerUid,
                     const std::string& groupName) {
    facts.rootOnly = ownerUid == 0 && (mode & 077) == 0;
    // The device's group helps only if that group may read and write it; otherwise the
    // advice names Debian's group for serial ports.
    facts.group = (mode & 060) == 060 ? groupName : std::string();
}

std::optional<PortFailureFacts> lockFailureFacts(const PortLockResult& lock) {
    PortFailureFacts facts;
    facts.failure = PortFailure::InUse;
    switch (lock.status) {
    case PortLockStatus::Free:
        return std::nullopt;
    case PortLockStatus::Held:
        facts.holder = lock.holder;
        if (lock.state != LockFileState::Named) {
            facts.lockFile = lock.lockFile;
            facts.lockState = lock.state;
        }
        return facts;
    case PortLockStatus::Stale:
        facts.staleLock = lock.lockFile;
        facts.stalePid = lock.holder.pid;
        return facts;
    case PortLockStatus::Failed:
        break;
    }
    // No lock file can be made: the port is refused rather than shared unguarded.
    facts.failure = PortFailure::Other;
    facts.reason = "cannot make the lock file" +
                   (lock.lockFile.empty() ? std::string() : " " + lock.lockFile) + " (" +
                   std::strerror(lock.error) + ")";
    return facts;
}

std::string siblingCommand(const std::string& argv0, const std::string& name) {
    const std::size_t slash = argv0.find_last_of("/\\");
    if (slash == std::string::npos)
        return name;
    return argv0.substr(0, slash + 1) + name;
}

std::string portFailureText(const PortFailureSubject& subject, const PortFailureFacts& facts,
                            const TextTranslation& translate) {
    const auto tr = [&](const char* text) { return translate ? translate(text) : text; };
    const auto say = [&](const char* text, const std::vector<std::string>& args = {}) {
        return fillTextArguments(tr(text), args);
    };
    const bool windows = subject.platform == PortPlatform::Windows;
    const std::string pid = std::to_string(facts.holder.pid);
    const std::string holder =
        facts.holder.program.empty() ? say(kUnknownProgram) : facts.holder.program;

    const std::optional<LockStateTexts> lockTexts =
        facts.failure == PortFailure::InUse ? lockStateTexts(facts.lockState) : std::nullopt;
    std::string reason = facts.reason;
    if (lockTexts)
        reason = say(lockTexts->reason, {facts.lockFile});
    else if (facts.failure == PortFailure::InUse && !facts.staleLock.empty())
        reason = say(kStaleLockReason);
    else if (facts.failure == PortFailure::InUse && facts.holder.pid > 0)
        reason = say(kHeldByReason, {holder, pid});
    if (reason.empty())
        reason = say(kUnknown);
    const std::string head =
        subject.port > 0
            ? say(kHeadCom, {subject.program, std::to_string(subject.port), subject.device, reason})
            : say(kHeadPath, {subject.program, subject.device, reason});

    std::string advice;
    switch (facts.failure) {
    case PortFailure::NoDevice:
        if (windows)
            advice = say(kNoDeviceWindows);
        else if (subject.port > 0)
            advice = say(kNoDeviceCom, {std::to_string(subject.port), subject.command});
        else
            advice = say(kNoDevicePath, {subject.command});
        break;
    case PortFailure::PermissionDenied:
        if (facts.rootOnly)
            advice = say(kRootOnly);
        else
            advice = say(kJoinGroup, {facts.group.empty() ? "dialout" : facts.group,
                                      subject.user.empty() ? "USERNAME" : subject.user});
        break;
    case PortFailure::InUse:
        if (lockTexts)
            advice = say(lockTexts->advice, {facts.lockFile});
        else if (!facts.staleLock.empty())
            advice = say(kStaleLock, {facts.staleLock, std::to_string(facts.stalePid)});
        else if (facts.holder.pid > 0)
            advice = say(kHeldBy);
        else
            advice = say(kInUse);
        break;
    case PortFailure::NotASerialPort:
        advice = windows ? say(kNotSerialWindows) : say(kNotSerialPosix, {subject.command});
        break;
    case PortFailure::Other:
        break;
    }
    return advice.empty() ? head : head + ' ' + advice;
}
