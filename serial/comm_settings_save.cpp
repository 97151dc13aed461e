// Saving comm.set, kept apart from the reader: the reader is plain C++ (the fuzz targets
// build it alone), the save needs the system's file calls.
#include "serial/comm_settings_save.h"

#include <QCoreApplication>

#include "core/files/file_name.h"
#include "core/files/replace_file.h"
#include "serial/error_line.h"

#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX
namespace {

QString nativePath(const std::filesystem::path& p) {
    return QString::fromLocal8Bit(p.c_str());
}

void tellFailure(const std::filesystem::path& file, int error) {
    printErrorLine(
        QCoreApplication::translate("CommSettings",
                                    "zr4620d: cannot save %1: %2; the previous settings are kept.")
            .arg(nativePath(file), QString::fromLocal8Bit(std::strerror(error))));
}

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) { m_fd = fd; }
    // close()'s own verdict counts: NFS reports a failed write only there.
    bool close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// All of it, or false with errno set; a short write that reports no error is a full disk.
bool writeAllAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

bool readAllAt(int fd, std::string& out, std::size_t size) {
    out.assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, out.data() + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class Outcome { Saved, Failed, DirectoryRefuses };

// Through the one replacing writer: a new file beside comm.set, synced and renamed over it.
// The rename replaces comm.set itself, a symbolic link included, never what a link names.
Outcome replaceFile(const std::filesystem::path& file, const std::string& line) {
    std::string reason;
    int error = 0;
    const std::unique_ptr<ReplacementFile> out =
        ReplacementFile::begin(utf8FromPath(file), reason, &error);
    if (!out) {
        if (error == EACCES || error == EPERM || error == EROFS)
            return Outcome::DirectoryRefuses;
        tellFailure(file, error);
        return Outcome::Failed;
    }
    if (!out->write(line, reason) || !out->commit(reason)) {
        printErrorLine(
            QCoreApplication::translate(
                "CommSettings", "zr4620d: cannot save %1: %2; the previous settings are kept.")
                .arg(nativePath(file), QString::fromStdString(reason)));
        return Outcome::Failed;
    }
    return Outcome::Saved;
}

// The directory takes no new file, but comm.set itself may be written. Every step leaves a
// file that reads as the old settings or the new ones: the room the new line needs is
// taken first, past the old content (which a reader does not look at), the line is put at
// the start, the rest is cut off, and a failure on the way writes the old content back.
bool rewriteInPlace(const std::filesystem::path& file, const std::string& line) {
    Descriptor fd(::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        tellFailure(file, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        tellFailure(file, S_ISREG(st.st_mode) ? errno : EINVAL);
        return false;
    }
    std::string old;
    const auto oldSize = static_cast<std::size_t>(st.st_size);
    if (oldSize > 64 * 1024 || !readAllAt(fd.get(), old, oldSize)) {
        tellFailure(file, oldSize > 64 * 1024 ? EFBIG : errno);
        return false;
    }
    if (line.size() > oldSize && !writeAllAt(fd.get(), line.data() + oldSize, line.size() - oldSize,
                                             static_cast<off_t>(oldSize))) {
        const int error = errno;
        if (::ftruncate(fd.get(), static_cast<off_t>(oldSize)) != 0) {
        }
        tellFailure(file, error);
        return false;
    }
    if (writeAllAt(fd.get(), line.data(), line.size(), 0) &&
        ::ftruncate(fd.get(), static_cast<off_t>(line.size())) == 0 && ::fsync(fd.get()) == 0 &&
        fd.close())
        return true;
    const int error = errno;
    if (fd.get() >= 0) {
        if (writeAllAt(fd.get(), old.data(), old.size(), 0) &&
            ::ftruncate(fd.get(), static_cast<off_t>(oldSize)) == 0)
            ::fsync(fd.get());
    }
    tellFailure(file, error);
    return false;
}

} // namespace
#endif

bool writeCommSettings(const std::filesystem::path& file, const CommSettings& settings) {
    const std::string line = formatCommSettings(settings);
#ifdef Q_OS_UNIX
    // A symbolic link is replaced by a file of ours, never written through: in a folder
    // others can write, it may name anybody's file, or none yet.
    struct stat st {};
    const bool exists = ::lstat(file.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        tellFailure(file, errno);
        return false;
    }
    const bool regular = exists && S_ISREG(st.st_mode);
    if (exists && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        tellFailure(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        return false;
    }
    // Made read-only on purpose: a save does not get round it by renaming.
    if (regular && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        tellFailure(file, errno);
        return false;
    }
    switch (replaceFile(file, line)) {
    case Outcome::Saved:
        return true;
    case Outcome::Failed:
        return false;
    case Outcome::DirectoryRefuses:
        break;
    }
    if (!regular) {
        tellFailure(file, EACCES);
        return false;
    }
    return rewriteInPlace(file, line);
#else
    std::string reason;
    return replaceFileWith(utf8FromPath(file), line, reason);
#endif
}
