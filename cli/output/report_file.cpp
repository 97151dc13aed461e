#include "cli/output/report_file.h"

#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// The header fits in far less; a longer first line is not ours anyway.
constexpr std::size_t kStartBytes = 4096;

std::string refusal(const std::string& path, const std::string& why) {
    return "--report " + path + ": " + why;
}
} // namespace

#ifdef _WIN32

namespace {
std::string systemMessage(DWORD code) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof text, nullptr);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}
} // namespace

ReportWriter::~ReportWriter() {
    CloseHandle(m_handle);
}

std::unique_ptr<ReportWriter> ReportWriter::open(const std::string& path, bool bom,
                                                 std::string& problem) {
    const std::wstring wide = std::filesystem::path(path).wstring();
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end, none can
    // overwrite what is there. A reparse point (a link) is opened as itself and refused.
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        problem = refusal(path, systemMessage(GetLastError()));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        problem = refusal(path, "not a plain file; refused");
        return nullptr;
    }
    std::string start(kStartBytes, '\0');
    DWORD got = 0;
    if (!ReadFile(h, start.data(), static_cast<DWORD>(start.size()), &got, nullptr)) {
        problem = refusal(path, systemMessage(GetLastError()));
        CloseHandle(h);
        return nullptr;
    }
    start.resize(got);
    LARGE_INTEGER size{};
    GetFileSizeEx(h, &size);
    bool needsNewline = false;
    if (size.QuadPart > 0) {
        char last = '\n';
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        DWORD one = 0;
        if (ReadFile(h, &last, 1, &one, &at) && one == 1)
            needsNewline = last != '\n';
    }
    std::unique_ptr<ReportWriter> writer(new ReportWriter(h, path, needsNewline));
    switch (classifyReport(start)) {
    case ReportFile::OtherColumns:
        problem = refusal(path, "its first line is not this report's header (other columns); "
                                "refused, the file is left as it is");
        return nullptr;
    case ReportFile::New:
        // Empty, or a byte-order mark alone: the mark stays, the header follows it.
        writer->m_needsNewline = false;
        if (!writer->writeWhole(std::string(start.empty() && bom ? kUtf8Bom : "") + reportHeader(),
                                problem))
            return nullptr;
        break;
    case ReportFile::Ours:
        break;
    }
    return writer;
}

bool ReportWriter::writeWhole(const std::string& bytes, std::string& problem) {
    DWORD written = 0;
    if (!WriteFile(m_handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(m_handle)) {
        problem = refusal(m_path, "writing failed: " + systemMessage(GetLastError()));
        return false;
    }
    return true;
}

#else

ReportWriter::~ReportWriter() {
    ::close(m_handle);
}

std::unique_ptr<ReportWriter> ReportWriter::open(const std::string& path, bool bom,
                                                 std::string& problem) {
    // O_APPEND: no write lands anywhere but the end; O_NOFOLLOW: a planted link is refused;
    // O_NONBLOCK: a FIFO does not hold the run up before it is refused.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        problem = refusal(path, errno == ELOOP ? "a symbolic link; refused" : std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        problem = refusal(path, "not a regular file; refused");
        return nullptr;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::unique_ptr<ReportWriter> writer(new ReportWriter(fd, path, false));
    // Two runs that start on one new file at once write one header between them.
    flock(fd, LOCK_EX);
    std::string start(kStartBytes, '\0');
    const ssize_t n = pread(fd, start.data(), start.size(), 0);
    start.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    const off_t size = lseek(fd, 0, SEEK_END);
    char last = '\n';
    if (size > 0 && pread(fd, &last, 1, size - 1) == 1)
        writer->m_needsNewline = last != '\n';
    bool ok = true;
    switch (classifyReport(start)) {
    case ReportFile::OtherColumns:
        problem = refusal(path, "its first line is not this report's header (other columns); "
                                "refused, the file is left as it is");
        ok = false;
        break;
    case ReportFile::New:
        // Empty, or a byte-order mark alone: the mark stays, the header follows it.
        writer->m_needsNewline = false;
        ok = writer->writeWhole(std::string(start.empty() && bom ? kUtf8Bom : "") + reportHeader(),
                                problem);
        break;
    case ReportFile::Ours:
        break;
    }
    flock(fd, LOCK_UN);
    return ok ? std::move(writer) : nullptr;
}

bool ReportWriter::writeWhole(const std::string& bytes, std::string& problem) {
    ssize_t n = -1;
    do
        n = ::write(m_handle, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(bytes.size())) {
        problem = refusal(m_path, n < 0 ? std::string("writing failed: ") + std::strerror(errno)
                                        : "writing failed: the disk took only part of a row");
        return false;
    }
    if (fsync(m_handle) != 0) {
        problem = refusal(m_path, std::string("syncing failed: ") + std::strerror(errno));
        return false;
    }
    return true;
}

#endif

bool ReportWriter::append(const ReportRow& row, std::string& problem) {
    const std::string line = std::string(m_needsNewline ? "\n" : "").append(reportLine(row));
    if (!writeWhole(line, problem))
        return false;
    m_needsNewline = false;
    return true;
}
