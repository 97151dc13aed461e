// Who may drive a serial port: one master on the bus, whichever of the window, the shell
// program or the simulator it is, and whoever runs it (root included).
//
// Two locks, both advisory and both honoured by every program of the tool:
//  - the UUCP lock file LCK..<name> (LCK..ttyUSB0, LCK..pts_5) in the system's lock
//    directory, in the layout Qt's QSerialPort writes (process number, program, host, ...),
//    so that the window's serial library and other UUCP programs see it; its holder keeps
//    a flock on it while it lives, and a lock whose process has ended is removed;
//  - flock on the open descriptor of the device itself, which catches a holder that left
//    no lock file, or named the device by another path.
// On Windows the system opens a port for one program at a time; nothing is done here.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A program that has the port, as its lock file names it.
struct PortHolder {
    long long pid = 0;   // 0: unknown (the device is locked, but no lock file says by whom)
    std::string program; // empty when unknown
};

enum class PortLockStatus {
    Free,   // taken (take, claim) or nobody has it (probe)
    Held,   // another process has it: holder says who, where known
    Stale,  // left by an ended process, and this user may not remove the lock file
    Failed, // the lock file cannot be made: error says why
};

// Why a lock file that names no live process still refuses the port (Held), so that the
// refusal can say so instead of naming nobody.
enum class LockFileState {
    Named,      // it names its holder, or there is no lock file to judge
    Unwritten,  // no process number, and made moments ago: being written, or rubbish not yet old
    Flocked,    // it names no live process, yet a descriptor holds its flock
    Link,       // a symbolic link: nobody's lock file, and not followed
    Unreadable, // this user may not read it
    Directory,  // a directory where the lock file goes
};

struct PortLockResult {
    PortLockStatus status = PortLockStatus::Free;
    LockFileState state = LockFileState::Named; // Held: why, where it names nobody
    PortHolder holder;                          // Held: who; Stale: the ended process
    std::string lockFile;                       // the lock file in question, where there is one
    int error = 0;                              // Failed: the errno of the step that failed
};

// The lock directories in the order the system's serial libraries look at them.
[[nodiscard]] std::vector<std::string> systemLockDirectories();

// "LCK..pts_5" for /dev/pts/5: the device's real path without /dev/, slashes as '_'.
[[nodiscard]] std::string portLockName(const std::string& device);

// The device's real path (links followed), which names the lock; as given when it cannot be
// resolved (an absent device), so that failing to open it still says the given name.
[[nodiscard]] std::string lockedDevicePath(const std::string& device);

class PortLock {
public:
    // program goes into the lock file for others to name; lockDirectories: where lock files
    // live, the first readable one that holds the file or may be written being used.
    explicit PortLock(std::string program,
                      std::vector<std::string> lockDirectories = systemLockDirectories());
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // Whether another process has device now, by its lock file; a lock left by an ended
    // process is removed on the way (Stale where this user may not).
    [[nodiscard]] PortLockResult probe(const std::string& device);
    // Makes device's lock file for this process (after removing a stale one).
    [[nodiscard]] PortLockResult take(const std::string& device);
    // After the device is open: an exclusive flock on its descriptor, Held when another
    // descriptor has it. The flock goes with the descriptor when it is closed.
    [[nodiscard]] PortLockResult claim(int fd, const std::string& device);
    // Removes the lock file this object made; nothing when it made none.
    void release();
    [[nodiscard]] bool held() const { return m_fd >= 0; }

private:
    std::optional<std::string> lockFileFor(const std::string& device) const;

    std::string m_program;
    std::vector<std::string> m_dirs;
    std::string m_file;
    int m_fd = -1;
};
