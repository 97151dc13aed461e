#include "core/files/record_file.h"

#include <algorithm>

#include "core/files/file_name.h"
#include "core/files/system_reason.h"

#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// A header is far shorter; a longer first line is not a record of ours anyway.
constexpr std::size_t kStartBytes = 4096;
} // namespace

RecordStartRule headerWhenEmpty(std::string header) {
    return [header = std::move(header)](std::string_view firstBytes) {
        return RecordStart{firstBytes.empty() ? header : std::string(), {}};
    };
}

bool RecordFile::isOpen() const {
    return m_open;
}

RecordAppend RecordFile::append(std::string_view row, std::string& reason) {
    if (!m_open)
        return RecordAppend::Closed;
    if (writeRow(row, false, reason))
        return RecordAppend::Written;
    close();
    return RecordAppend::Failed;
}

RecordFile::~RecordFile() {
    close();
}

#ifndef _WIN32

namespace {

class FileLock {
public:
    FileLock(int fd, bool take) : m_fd(take ? fd : -1) {
        // A file system without locks (some network mounts) still gets whole rows.
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() {
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_UN);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// The first bytes, read under the lock; short or empty when the file is.
std::string firstBytes(int fd) {
    std::string start(kStartBytes, '\0');
    ssize_t n = -1;
    do
        n = ::pread(fd, start.data(), start.size(), 0);
    while (n < 0 && errno == EINTR);
    start.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return start;
}

int standardStream(std::string_view path) {
    if (path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    return -1;
}

} // namespace

void RecordFile::close() {
    if (m_open)
        ::close(m_handle);
    m_open = false;
}

std::unique_ptr<RecordFile> RecordFile::open(std::string_view utf8Path, const RecordStartRule& rule,
                                             RecordFileOptions options, std::string& reason) {
    if (const int stream = options.standardStreams ? standardStream(utf8Path) : -1; stream >= 0) {
        const int fd = ::fcntl(stream, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            reason = systemReason(errno);
            return nullptr;
        }
        std::unique_ptr<RecordFile> file(new RecordFile(fd, true, options));
        const std::string header = rule({}).header;
        if (!header.empty() && !file->writeRow(header, true, reason))
            return nullptr;
        return file;
    }
    const std::filesystem::path path = pathFromUtf8(utf8Path);
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of holding the
    // program; one with a reader opens and is refused below. Writes block again after.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = errno == ELOOP   ? kRefusedLink
                 : errno == ENXIO ? kRefusedFifo
                                  : systemReason(errno);
        return nullptr;
    }
    std::unique_ptr<RecordFile> file(new RecordFile(fd, false, options));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISFIFO(st.st_mode) ? kRefusedFifo : kRefusedNotRegular;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    // Two programs that start on one new file at once write one header between them.
    const FileLock lock(fd, true);
    const RecordStart start = rule(firstBytes(fd));
    if (!start.refusal.empty()) {
        reason = start.refusal;
        return nullptr;
    }
    if (!start.header.empty() && !file->writeRow(start.header, true, reason))
        return nullptr;
    if (options.soleWriter) {
        if (::fstat(fd, &st) != 0) {
            reason = systemReason(errno);
            return nullptr;
        }
        file->m_end = st.st_size;
        char last = '\n';
        file->m_cutRowAtEnd =
            st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
    }
    return file;
}

bool RecordFile::sync(std::string& reason) {
    if (!m_open) {
        reason = systemReason(EBADF);
        return false;
    }
    if (m_stream)
        return true;
#ifdef __linux__
    const int synced = ::fdatasync(m_handle);
#else
    const int synced = ::fsync(m_handle);
#endif
    if (synced == 0)
        return true;
    reason = systemReason(errno);
    close();
    return false;
}

bool RecordFile::writeRow(std::string_view row, bool isHeader, std::string& reason) {
    const bool sole = m_end >= 0;
    // Rows of all programs on the file in turn; the header's turn is already taken by open().
    const FileLock lock(m_handle, !m_stream && !isHeader && !sole);
    std::string bytes;
    off_t end = -1;
    if (sole) {
        end = static_cast<off_t>(m_end);
        if (m_cutRowAtEnd)
            bytes = "\n";
    } else if (!m_stream) {
        struct stat st {};
        if (::fstat(m_handle, &st) != 0) {
            reason = systemReason(errno);
            return false;
        }
        end = st.st_size;
        char last = '\n';
        if (end > 0 && ::pread(m_handle, &last, 1, end - 1) == 1 && last != '\n')
            bytes = "\n";
    }
    bytes.append(row);
    // One write in the normal case, so that a killed program leaves no half row. After a
    // short one the rest is tried, which either completes the row (an interrupted write) or
    // brings the real reason (ENOSPC, EFBIG).
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_handle, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (done == bytes.size() && m_options.syncEachRow && !m_stream && ::fsync(m_handle) != 0) {
        error = errno;
    } else if (done == bytes.size()) {
        if (sole) {
            m_end += static_cast<long long>(done);
            m_cutRowAtEnd = false;
        }
        return true;
    }
    // Back to the end as it was, with every other program's rows in it: a row not known to
    // be on disk is not left in a production record either.
    if (end >= 0 && ::ftruncate(m_handle, end) != 0) {
        // Nothing more to do: the reason below says why the row failed.
    }
    reason = systemReason(error);
    return false;
}

#else

namespace {

// A lock on one byte far beyond any record, which every writer of the file takes.
class FileLock {
public:
    FileLock(HANDLE h, bool take) : m_h(take ? h : nullptr) {
        if (m_h && !LockFileEx(m_h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0x80000000u, &m_at))
            m_h = nullptr;
    }
    ~FileLock() {
        if (m_h)
            UnlockFileEx(m_h, 0, 1, 0x80000000u, &m_at);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    HANDLE m_h;
    OVERLAPPED m_at{};
};

bool readAt(HANDLE h, std::uint64_t offset, char* data, DWORD size, DWORD& got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ReadFile(h, data, size, &got, &at) != 0;
}

} // namespace

void RecordFile::close() {
    if (m_open)
        CloseHandle(m_handle);
    m_open = false;
}

std::unique_ptr<RecordFile> RecordFile::open(std::string_view utf8Path, const RecordStartRule& rule,
                                             RecordFileOptions options, std::string& reason) {
    const std::filesystem::path path = pathFromUtf8(utf8Path);
    // A reparse point (a link) is opened as itself and refused below. Others may append to
    // the same file (the window and the shell program on one log), under the lock.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reason = win32Reason(GetLastError());
        return nullptr;
    }
    std::unique_ptr<RecordFile> file(new RecordFile(h, false, options));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        reason = win32Reason(GetLastError());
        return nullptr;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        reason = kRefusedLink;
        return nullptr;
    }
    if (GetFileType(h) != FILE_TYPE_DISK || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = GetFileType(h) == FILE_TYPE_PIPE ? kRefusedFifo : kRefusedNotRegular;
        return nullptr;
    }
    const FileLock lock(h, true);
    std::string start(kStartBytes, '\0');
    DWORD got = 0;
    if (!readAt(h, 0, start.data(), static_cast<DWORD>(start.size()), got)) {
        const DWORD code = GetLastError();
        if (code != ERROR_HANDLE_EOF) {
            reason = win32Reason(code);
            return nullptr;
        }
        got = 0;
    }
    start.resize(got);
    const RecordStart verdict = rule(start);
    if (!verdict.refusal.empty()) {
        reason = verdict.refusal;
        return nullptr;
    }
    if (!verdict.header.empty() && !file->writeRow(verdict.header, true, reason))
        return nullptr;
    return file;
}

bool RecordFile::writeRow(std::string_view row, bool isHeader, std::string& reason) {
    const FileLock lock(m_handle, !isHeader);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_handle, &size)) {
        reason = win32Reason(GetLastError());
        return false;
    }
    char last = '\n';
    DWORD one = 0;
    const bool halfRowBefore =
        size.QuadPart > 0 &&
        readAt(m_handle, static_cast<std::uint64_t>(size.QuadPart - 1), &last, 1, one) &&
        one == 1 && last != '\n';
    // Sized first and filled in place: GCC 12 for mingw warns (wrongly) of an overlap when a
    // view is appended to a short string.
    std::string bytes(row.size() + (halfRowBefore ? 1 : 0), '\n');
    std::copy(row.begin(), row.end(), bytes.begin() + (halfRowBefore ? 1 : 0));
    // Offset all ones: to the end of the file, whatever the handle's position.
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFFu;
    atEnd.OffsetHigh = 0xFFFFFFFFu;
    DWORD written = 0;
    DWORD error = 0;
    if (!WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &atEnd))
        error = GetLastError();
    else if (written != bytes.size())
        error = ERROR_DISK_FULL;
    else if (m_options.syncEachRow && !FlushFileBuffers(m_handle))
        error = GetLastError();
    if (error == 0)
        return true;
    FILE_END_OF_FILE_INFO back{};
    back.EndOfFile = size;
    SetFileInformationByHandle(m_handle, FileEndOfFileInfo, &back, sizeof back);
    reason = win32Reason(error);
    return false;
}

bool RecordFile::sync(std::string& reason) {
    if (!m_open) {
        reason = systemReason(EBADF);
        return false;
    }
    if (FlushFileBuffers(m_handle))
        return true;
    reason = win32Reason(GetLastError());
    close();
    return false;
}

#endif
