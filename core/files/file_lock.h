// An exclusive lock that programs take turns under, held on a lock file of its own (flock on
// POSIX, LockFileEx on Windows): a register of numbered files, a spool's folder. The lock
// file is never written and never removed, so that two programs always lock the same file;
// the lock goes with the process, so a program killed while it holds it leaves nothing to
// clean up. What is written under the lock goes through replaceFileWith
// (core/files/replace_file.h): synced, renamed into place whole, its folder synced.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

class FileLock {
public:
    // Waits for the lock at most waitAtMost: the holders write a file or two under it, so a
    // lock held longer is a program that hangs, and the caller says so rather than hang
    // too. Null with the reason then, or when the lock file cannot be opened or created (a
    // link there is refused, never followed).
    static constexpr std::chrono::milliseconds kDefaultWait{10'000};
    [[nodiscard]] static std::unique_ptr<FileLock>
    acquire(std::string_view utf8Path, std::string& reason,
            std::chrono::milliseconds waitAtMost = kDefaultWait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif

private:
    explicit FileLock(Handle handle) : m_handle(handle) {}
    Handle m_handle;
};
