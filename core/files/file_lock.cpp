#include "core/files/file_lock.h"

#include "core/files/file_name.h"
#include "core/files/system_reason.h"

#include <cerrno>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#ifndef _WIN32

std::unique_ptr<FileLock> FileLock::acquire(std::string_view utf8Path, std::string& reason) {
    const std::filesystem::path path = pathFromUtf8(utf8Path);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0)
            return std::unique_ptr<FileLock>(new FileLock(fd));
        if (errno != EINTR) {
            reason = systemReason(errno);
            ::close(fd);
            return nullptr;
        }
    }
}

FileLock::~FileLock() {
    // Closing the last descriptor releases the lock.
    ::close(m_handle);
}

#else

std::unique_ptr<FileLock> FileLock::acquire(std::string_view utf8Path, std::string& reason) {
    const std::filesystem::path path = pathFromUtf8(utf8Path);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = win32Reason(GetLastError());
        return nullptr;
    }
    OVERLAPPED at{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
        reason = win32Reason(GetLastError());
        CloseHandle(h);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(h));
}

FileLock::~FileLock() {
    OVERLAPPED at{};
    UnlockFileEx(m_handle, 0, MAXDWORD, MAXDWORD, &at);
    CloseHandle(m_handle);
}

#endif
