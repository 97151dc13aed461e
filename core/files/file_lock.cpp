#include "core/files/file_lock.h"

#include "core/files/file_name.h"
#include "core/files/system_reason.h"

#include <cerrno>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {
constexpr std::chrono::milliseconds kTryEvery{20};

std::string heldTooLong(std::chrono::milliseconds waited) {
    return "held by another program for more than " + std::to_string(waited.count()) + " ms";
}
} // namespace

#ifndef _WIN32

std::unique_ptr<FileLock> FileLock::acquire(std::string_view utf8Path, std::string& reason,
                                            std::chrono::milliseconds waitAtMost) {
    const std::filesystem::path path = pathFromUtf8(utf8Path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + waitAtMost;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return std::unique_ptr<FileLock>(new FileLock(fd));
        if (errno != EINTR && errno != EWOULDBLOCK) {
            reason = systemReason(errno);
            ::close(fd);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = heldTooLong(waitAtMost);
            ::close(fd);
            return nullptr;
        }
        std::this_thread::sleep_for(kTryEvery);
    }
}

FileLock::~FileLock() {
    // Closing the last descriptor releases the lock.
    ::close(m_handle);
}

#else

std::unique_ptr<FileLock> FileLock::acquire(std::string_view utf8Path, std::string& reason,
                                            std::chrono::milliseconds waitAtMost) {
    const std::filesystem::path path = pathFromUtf8(utf8Path);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = win32Reason(GetLastError());
        return nullptr;
    }
    const auto deadline = std::chrono::steady_clock::now() + waitAtMost;
    for (;;) {
        OVERLAPPED at{};
        if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &at))
            return std::unique_ptr<FileLock>(new FileLock(h));
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            reason = win32Reason(error);
            CloseHandle(h);
            return nullptr;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            reason = heldTooLong(waitAtMost);
            CloseHandle(h);
            return nullptr;
        }
        std::this_thread::sleep_for(kTryEvery);
    }
}

FileLock::~FileLock() {
    OVERLAPPED at{};
    UnlockFileEx(m_handle, 0, MAXDWORD, MAXDWORD, &at);
    CloseHandle(m_handle);
}

#endif
