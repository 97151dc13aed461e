#include "core/files/replace_file.h"

#include "core/files/file_name.h"
#include "core/files/record_file.h"
#include "core/files/system_reason.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool replaceFileWith(std::string_view utf8Path, std::string_view bytes, std::string& reason) {
    const std::unique_ptr<ReplacementFile> file = ReplacementFile::begin(utf8Path, reason);
    return file && file->write(bytes, reason) && file->commit(reason);
}

namespace {
std::filesystem::path directoryOf(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

// Beside the target, so that the rename stays on one file system; dotted, so that a listing
// of the folder does not show it while it is written.
std::filesystem::path temporaryName(const std::filesystem::path& target, unsigned long pid,
                                    unsigned attempt) {
    std::string name = ".";
    name += utf8FromPath(target.filename());
    name += ".tmp-";
    name += std::to_string(pid);
    name += '-';
    name += std::to_string(attempt);
    return directoryOf(target) / pathFromUtf8(name);
}
} // namespace

#ifndef _WIN32

std::unique_ptr<ReplacementFile> ReplacementFile::begin(std::string_view utf8Path,
                                                        std::string& reason, int* lastError) {
    const std::filesystem::path target = pathFromUtf8(utf8Path);
    auto fail = [&](int error, std::string why) -> std::unique_ptr<ReplacementFile> {
        if (lastError)
            *lastError = error;
        reason = std::move(why);
        return nullptr;
    };
    struct stat st {};
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT)
        return fail(errno, systemReason(errno));
    if (exists && S_ISDIR(st.st_mode))
        return fail(EISDIR, systemReason(EISDIR));
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return fail(EINVAL, S_ISFIFO(st.st_mode) ? kRefusedFifo : kRefusedNotRegular);
    const mode_t umask = ::umask(0);
    ::umask(umask);
    const mode_t mode = exists && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : (0666 & ~umask);
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path temporary = temporaryName(target, ::getpid(), attempt);
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return std::unique_ptr<ReplacementFile>(
                new ReplacementFile(fd, target, std::move(temporary), mode));
        if (errno != EEXIST || attempt > 100)
            return fail(errno, systemReason(errno));
    }
}

ReplacementFile::~ReplacementFile() {
    cancel();
}

void ReplacementFile::cancel() {
    if (m_done)
        return;
    m_done = true;
    ::close(m_handle);
    ::unlink(m_temporary.c_str());
}

bool ReplacementFile::write(std::string_view bytes, std::string& reason) {
    if (m_done) {
        reason = systemReason(EBADF);
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_handle, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short write that names no error is a full disk.
            reason = systemReason(n < 0 ? errno : ENOSPC);
            cancel();
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReplacementFile::commit(std::string& reason) {
    if (m_done) {
        reason = systemReason(EBADF);
        return false;
    }
    // close()'s own verdict counts: NFS reports a failed write only there.
    const bool ok = ::fchmod(m_handle, static_cast<mode_t>(m_mode)) == 0 &&
                    ::fsync(m_handle) == 0 && ::close(m_handle) == 0;
    const int error = errno;
    m_done = true;
    if (!ok || ::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        reason = systemReason(ok ? errno : error);
        ::unlink(m_temporary.c_str());
        return false;
    }
    // The rename reaches the disk with its directory; without this a crash may bring back
    // the old file, which is whole all the same.
    if (const int dir = ::open(directoryOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

#else

std::unique_ptr<ReplacementFile> ReplacementFile::begin(std::string_view utf8Path,
                                                        std::string& reason, int* lastError) {
    const std::filesystem::path target = pathFromUtf8(utf8Path);
    auto fail = [&](DWORD code, std::string why) -> std::unique_ptr<ReplacementFile> {
        if (lastError)
            *lastError = static_cast<int>(code);
        reason = std::move(why);
        return nullptr;
    };
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return fail(ERROR_DIRECTORY, systemReason(EISDIR));
    for (unsigned attempt = 0;; ++attempt) {
        std::filesystem::path temporary = temporaryName(target, GetCurrentProcessId(), attempt);
        HANDLE h = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            return std::unique_ptr<ReplacementFile>(
                new ReplacementFile(h, target, std::move(temporary), 0));
        const DWORD code = GetLastError();
        if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt > 100)
            return fail(code, win32Reason(code));
    }
}

ReplacementFile::~ReplacementFile() {
    cancel();
}

void ReplacementFile::cancel() {
    if (m_done)
        return;
    m_done = true;
    CloseHandle(m_handle);
    DeleteFileW(m_temporary.c_str());
}

bool ReplacementFile::write(std::string_view bytes, std::string& reason) {
    if (m_done) {
        reason = systemReason(EBADF);
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        const DWORD code = GetLastError();
        reason = win32Reason(written != bytes.size() && code == 0 ? ERROR_DISK_FULL : code);
        cancel();
        return false;
    }
    return true;
}

bool ReplacementFile::commit(std::string& reason) {
    if (m_done) {
        reason = systemReason(EBADF);
        return false;
    }
    const bool flushed = FlushFileBuffers(m_handle) != 0;
    const DWORD flushError = GetLastError();
    CloseHandle(m_handle);
    m_done = true;
    // MOVEFILE_REPLACE_EXISTING replaces a link at the target itself, not what it names.
    if (!flushed || !MoveFileExW(m_temporary.c_str(), m_target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = win32Reason(flushed ? GetLastError() : flushError);
        DeleteFileW(m_temporary.c_str());
        return false;
    }
    return true;
}

#endif
