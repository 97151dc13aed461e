#include "cli/monitor/spool.h"
#include "cli/output/translate.h"

#include "core/files/record_file.h"
#include "core/files/replace_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define ZR_O_NOFOLLOW 0
#define ZR_O_BINARY O_BINARY
#else
#include <unistd.h>
#define ZR_O_NOFOLLOW O_NOFOLLOW
#define ZR_O_BINARY 0
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecords = "records.jsonl";
constexpr const char* kDelivered = "delivered";

std::string reason(int error) {
    return std::strerror(error);
}

// Reads [offset, offset + n) or less at the end.
std::string readAt(int fd, std::uint64_t offset, std::size_t n) {
    std::string out(n, '\0');
#ifdef _WIN32
    if (_lseeki64(fd, static_cast<__int64>(offset), SEEK_SET) < 0)
        return {};
    const int got = _read(fd, out.data(), static_cast<unsigned>(n));
#else
    const ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
#endif
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// Why the directory cannot hold the spool, or nothing.
std::optional<std::string> directoryProblem(const std::string& dir) {
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(dir, ec);
    if (fs::is_symlink(link))
        return tr("%1: the spool directory is a link; give the directory itself", {dir});
    if (!fs::exists(link)) {
        fs::create_directories(dir, ec);
        if (ec)
            return dir + ": " + ec.message();
        fs::permissions(dir, fs::perms::owner_all, ec);
    }
    if (!fs::is_directory(dir, ec))
        return tr("%1: not a directory", {dir});
#ifndef _WIN32
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        return dir + ": " + reason(errno);
    if (st.st_uid != ::geteuid())
        return tr("%1: the spool directory belongs to another user", {dir});
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return dir + ": " + reason(errno);
#endif
    for (const char* name : {kRecords, kDelivered}) {
        if (fs::is_symlink(fs::symlink_status(fs::path(dir) / name, ec)))
            return tr("%1: a link in the spool; remove it", {(fs::path(dir) / name).string()});
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> recordSeq(const std::string& line) {
    const std::size_t at = line.rfind("\"seq\":");
    if (at == std::string::npos)
        return std::nullopt;
    return parseNumber(std::string_view(line).substr(at + 6));
}

std::variant<std::unique_ptr<Spool>, std::string>
Spool::open(const std::string& dir, std::uint64_t maxBytes, std::uint64_t compactBytes) {
    if (auto problem = directoryProblem(dir))
        return *problem;
    std::unique_ptr<Spool> spool(new Spool);
    spool->m_dir = dir;
    spool->m_maxBytes = maxBytes;
    spool->m_compactBytes = compactBytes;
    std::string error;
    if (!spool->load(error))
        return error;
    return spool;
}

Spool::~Spool() {
    if (m_fd >= 0) {
        (void)saveDelivered();
        ::close(m_fd);
    }
}

// Appends go through the record writer (one write a row, synced, a short write undone); the
// spool itself only reads.
bool Spool::openFiles(std::string& error) {
    const std::string records = (fs::path(m_dir) / kRecords).string();
    RecordFileOptions options;
    options.syncEachRow = true;
    m_writer = RecordFile::open(
        records, [](std::string_view) { return RecordStart{}; }, options, error);
    if (!m_writer) {
        error = records + ": " + error;
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = ::open(records.c_str(), O_RDONLY | ZR_O_NOFOLLOW | ZR_O_BINARY);
    if (m_fd < 0) {
        error = records + ": " + reason(errno);
        return false;
    }
    return true;
}

// The records [from, to) become the whole file, through the replacing writer: the old file
// stays whole until the new one is.
bool Spool::rewrite(std::uint64_t from, std::uint64_t to, std::string& error) {
    const std::string records = (fs::path(m_dir) / kRecords).string();
    auto replacement = ReplacementFile::begin(records, error);
    if (!replacement)
        return false;
    for (std::uint64_t at = from; at < to;) {
        const std::string chunk =
            readAt(m_fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(to - at, 1 << 16)));
        if (chunk.empty()) {
            error = tr("the spool could not be read back");
            return false;
        }
        if (!replacement->write(chunk, error))
            return false;
        at += chunk.size();
    }
    if (!replacement->commit(error))
        return false;
    m_writer.reset();
    return openFiles(error);
}

bool Spool::load(std::string& error) {
    if (!openFiles(error))
        return false;
    const std::string records = (fs::path(m_dir) / kRecords).string();
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = records + ": not a regular file";
        return false;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);

    // The delivered mark: a missing or unreadable one means nothing was delivered.
    std::error_code ec;
    if (fs::exists(fs::path(m_dir) / kDelivered, ec)) {
        const int fd = ::open((fs::path(m_dir) / kDelivered).string().c_str(),
                              O_RDONLY | ZR_O_NOFOLLOW | ZR_O_BINARY);
        if (fd >= 0) {
            if (const auto seq = parseNumber(readAt(fd, 0, 32)))
                m_deliveredSeq = *seq;
            ::close(fd);
        }
    }
    m_savedSeq = m_deliveredSeq;

    // One pass over the records: the last whole line's seq, where the first undelivered one
    // starts, and a torn end cut off.
    std::uint64_t lastSeq = 0;
    std::uint64_t offset = 0;
    std::uint64_t wholeEnd = 0;
    bool deliveredFound = false;
    std::string pending;
    constexpr std::size_t kChunk = 1 << 16;
    while (offset < m_size) {
        const std::string chunk = readAt(m_fd, offset, kChunk);
        if (chunk.empty())
            break;
        std::size_t from = 0;
        for (std::size_t nl; (nl = chunk.find('\n', from)) != std::string::npos; from = nl + 1) {
            pending.append(chunk, from, nl - from);
            const std::uint64_t lineStart = wholeEnd;
            wholeEnd = offset + nl + 1;
            if (const auto seq = recordSeq(pending)) {
                lastSeq = *seq;
                if (!deliveredFound && *seq > m_deliveredSeq) {
                    m_deliveredOffset = lineStart;
                    deliveredFound = true;
                }
            }
            pending.clear();
        }
        pending.append(chunk, from, std::string::npos);
        offset += chunk.size();
    }
    if (!deliveredFound)
        m_deliveredOffset = wholeEnd;
    if (wholeEnd < m_size) {
        if (!rewrite(0, wholeEnd, error)) {
            error = records + ": " + error;
            return false;
        }
        m_size = wholeEnd;
    }
    m_sendOffset = m_deliveredOffset;
    m_nextSeq = std::max(lastSeq, m_deliveredSeq) + 1;
    return true;
}

bool Spool::append(const Record& record) {
    const std::string line = record.line + '\n';
    // Delivered records make room when the bound is reached.
    if (m_size + line.size() > m_maxBytes && !(compact() && m_size + line.size() <= m_maxBytes)) {
        m_lastError = tr("the spool is full");
        return false;
    }
    std::string why;
    if (!m_writer && !openFiles(why)) {
        m_lastError = why;
        return false;
    }
    if (m_writer->append(line, why) != RecordAppend::Written) {
        // The writer took back what of the row went in, and closed: the next record opens
        // the file again.
        m_lastError = why.empty() ? tr("the spool's file was closed") : why;
        m_writer.reset();
        return false;
    }
    m_size += line.size();
    m_nextSeq = record.seq + 1;
    return true;
}

std::optional<Spool::Record> Spool::nextToSend() {
    if (m_sendOffset >= m_size)
        return std::nullopt;
    std::string line;
    std::uint64_t at = m_sendOffset;
    while (true) {
        const std::string chunk = readAt(m_fd, at, 4096);
        if (chunk.empty())
            return std::nullopt;
        const std::size_t nl = chunk.find('\n');
        if (nl == std::string::npos) {
            line += chunk;
            at += chunk.size();
            continue;
        }
        line.append(chunk, 0, nl);
        at += nl + 1;
        break;
    }
    m_sendOffset = at;
    const auto seq = recordSeq(line);
    if (!seq)
        return nextToSend(); // a line that is no record (written by hand?): skipped
    m_handedOut[*seq] = at;
    return Record{*seq, line};
}

void Spool::rewind() {
    m_sendOffset = m_deliveredOffset;
    m_handedOut.clear();
    m_deliveredAhead.clear();
}

void Spool::delivered(std::uint64_t seq) {
    if (seq <= m_deliveredSeq)
        return;
    m_deliveredAhead.insert(seq);
    while (!m_deliveredAhead.empty() && *m_deliveredAhead.begin() == m_deliveredSeq + 1) {
        m_deliveredSeq = *m_deliveredAhead.begin();
        m_deliveredAhead.erase(m_deliveredAhead.begin());
        if (const auto it = m_handedOut.find(m_deliveredSeq); it != m_handedOut.end()) {
            m_deliveredOffset = it->second;
            m_handedOut.erase(m_handedOut.begin(), std::next(it));
        }
    }
    if (m_deliveredOffset >= m_size && m_size >= m_compactBytes)
        (void)compact();
}

bool Spool::saveDelivered() {
    if (m_deliveredSeq == m_savedSeq)
        return true;
    std::string why;
    if (!replaceFileWith((fs::path(m_dir) / kDelivered).string(),
                         std::to_string(m_deliveredSeq) + "\n", why)) {
        m_lastError = why;
        return false;
    }
    m_savedSeq = m_deliveredSeq;
    return true;
}

bool Spool::compact() {
    // The mark first: once delivered records are gone, it alone carries their seq.
    if (m_deliveredOffset == 0 || !saveDelivered())
        return false;
    std::string why;
    if (!rewrite(m_deliveredOffset, m_size, why)) {
        m_lastError = why;
        return false;
    }
    const std::uint64_t cut = m_deliveredOffset;
    m_size -= cut;
    m_sendOffset = m_sendOffset > cut ? m_sendOffset - cut : 0;
    for (auto& [seq, end] : m_handedOut)
        end -= cut;
    m_deliveredOffset = 0;
    return true;
}
