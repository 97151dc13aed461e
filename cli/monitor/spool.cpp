#include "cli/monitor/spool.h"
#include "cli/output/translate.h"

#include "core/files/record_file.h"
#include "core/files/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define ZR_O_NOFOLLOW 0
#define ZR_O_BINARY O_BINARY
#define ZR_O_NONBLOCK 0
#else
#include <sys/file.h>
#include <unistd.h>
#define ZR_O_NOFOLLOW O_NOFOLLOW
#define ZR_O_BINARY 0
#define ZR_O_NONBLOCK O_NONBLOCK
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecords = "records.jsonl";
constexpr const char* kLock = "lock";
constexpr std::size_t kReadAhead = 1 << 16;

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
    ssize_t got = -1;
    do
        got = ::pread(fd, out.data(), n, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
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

// "SEQ\n" and nothing else; anything else is no mark.
std::optional<std::uint64_t> parseMark(std::string_view text) {
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    text.remove_suffix(1);
    if (text.empty() || text.size() > 20 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const auto value = parseNumber(text);
    if (!value || *value > Spool::kMaxSeq)
        return std::nullopt;
    return value;
}

// records.F-L.jsonl: F and L.
std::optional<std::pair<std::uint64_t, std::uint64_t>> segmentRange(const std::string& name) {
    constexpr std::string_view head = "records.", tail = ".jsonl";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string_view middle =
        std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size());
    const std::size_t dash = middle.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    const auto first = parseNumber(middle.substr(0, dash));
    const auto last = parseNumber(middle.substr(dash + 1));
    if (!first || !last || *first > *last ||
        std::to_string(*first) + "-" + std::to_string(*last) != middle)
        return std::nullopt;
    return std::make_pair(*first, *last);
}

std::string segmentName(std::uint64_t first, std::uint64_t last) {
    return "records." + std::to_string(first) + "-" + std::to_string(last) + ".jsonl";
}

bool ownTemporary(const std::string& name) {
    // What the replacing writer leaves of a crashed run: ".NAME.tmp-PID-N".
    return name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
}

void syncDirectory(const std::string& dir) {
#ifndef _WIN32
    if (const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    (void)dir;
#endif
}

// What was written through another descriptor of the file onto the disk.
bool syncFile(int fd) {
#ifdef _WIN32
    return _commit(fd) == 0;
#elif defined(__linux__)
    return ::fdatasync(fd) == 0;
#else
    return ::fsync(fd) == 0;
#endif
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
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
    return std::nullopt;
}

// A file of the spool that is there and no plain file: refused, never opened (a FIFO would
// hold the start, a directory would fail every second).
std::optional<std::string> notPlain(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status))
        return std::nullopt;
    if (fs::is_symlink(status))
        return tr("%1: a link in the spool; remove it", {path.string()});
    if (!fs::is_regular_file(status))
        return tr("%1: not a regular file; remove it", {path.string()});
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
Spool::open(const std::string& dir, std::uint64_t maxBytes, std::uint64_t compactBytes,
            const std::vector<std::string>& outputs) {
    if (auto problem = directoryProblem(dir))
        return *problem;
    std::unique_ptr<Spool> spool(new Spool);
    spool->m_dir = dir;
    spool->m_maxBytes = maxBytes;
    // Segments small enough that the undelivered part of one wastes little of the bound.
    spool->m_segmentBytes = std::max<std::uint64_t>(1, std::min(compactBytes, maxBytes / 8));
    for (std::size_t i = 0; i < std::max<std::size_t>(1, outputs.size()); ++i) {
        Cursor cursor;
        const std::string name = outputs.empty() ? "delivered" : outputs[i];
        cursor.markPath =
            (fs::path(dir) / (i == 0 ? std::string("delivered") : "delivered-" + name)).string();
        spool->m_cursors.push_back(std::move(cursor));
    }
    std::string error;
    if (!spool->lock(error) || !spool->load(error))
        return error;
    return spool;
}

Spool::~Spool() {
    if (!m_segments.empty()) {
        (void)sync();
        (void)saveDelivered();
    }
    for (Segment& s : m_segments)
        closeFd(s.fd);
    closeFd(m_lockFd); // and with it the lock
}

// One monitor a spool: two would hand out the same seq for different readings.
bool Spool::lock(std::string& error) {
    const std::string path = (fs::path(m_dir) / kLock).string();
    if (auto problem = notPlain(path)) {
        error = *problem;
        return false;
    }
    m_lockFd = ::open(path.c_str(), O_RDWR | O_CREAT | ZR_O_NOFOLLOW | ZR_O_BINARY, 0600);
    if (m_lockFd < 0) {
        error = path + ": " + reason(errno);
        return false;
    }
#ifdef _WIN32
    // Beyond the pid's bytes, so that a second monitor can still read who holds it.
    OVERLAPPED at{};
    at.Offset = 0x7FFFFFFFu;
    const bool taken =
        LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(m_lockFd)),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
    const unsigned long pid = GetCurrentProcessId();
#else
    int locked = -1;
    do
        locked = ::flock(m_lockFd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    const bool taken = locked == 0;
    if (!taken && errno != EWOULDBLOCK) {
        error = path + ": " + reason(errno);
        return false;
    }
    const unsigned long pid = static_cast<unsigned long>(::getpid());
#endif
    if (!taken) {
        std::string holder = readAt(m_lockFd, 0, 32);
        while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0'))
            holder.pop_back();
        error = tr("%1: in use by another monitor (process %2)",
                   {m_dir, holder.empty() ? std::string("?") : holder});
        return false;
    }
    const std::string text = std::to_string(pid) + "\n";
#ifdef _WIN32
    _chsize_s(m_lockFd, 0);
    _lseeki64(m_lockFd, 0, SEEK_SET);
    (void)_write(m_lockFd, text.data(), static_cast<unsigned>(text.size()));
#else
    if (::ftruncate(m_lockFd, 0) != 0 ||
        ::pwrite(m_lockFd, text.data(), text.size(), 0) != ssize_t(text.size())) {
        // The lock holds all the same; only the pid in a refusal is missing.
    }
#endif
    return true;
}

bool Spool::openWriter(std::string& error) {
    const std::string records = (fs::path(m_dir) / kRecords).string();
    RecordFileOptions options;
    options.soleWriter = true;
    m_writer = RecordFile::open(
        records, [](std::string_view) { return RecordStart{}; }, options, error);
    if (!m_writer) {
        error = records + ": " + error;
        return false;
    }
    Segment& active = m_segments.back();
    if (active.fd < 0) {
        active.fd = ::open(records.c_str(), O_RDONLY | ZR_O_NOFOLLOW | ZR_O_BINARY);
        if (active.fd < 0) {
            error = records + ": " + reason(errno);
            m_writer.reset();
            return false;
        }
    }
    return true;
}

// One pass over a segment's lines: its seq range, and a torn end cut off (only the segment
// being appended to can have one: the others were renamed whole).
bool Spool::loadSegment(Segment& segment, bool active, std::string& error) {
    segment.fd = ::open(segment.path.c_str(), O_RDONLY | ZR_O_NOFOLLOW | ZR_O_BINARY);
    if (segment.fd < 0) {
        error = segment.path + ": " + reason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(segment.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = segment.path + ": not a regular file";
        return false;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t offset = 0;
#ifdef SEEK_DATA
    // A start punched away is a hole: read from the data on.
    if (const off_t data = ::lseek(segment.fd, 0, SEEK_DATA); data > 0) {
        segment.punched = std::min(size, static_cast<std::uint64_t>(data));
        offset = segment.punched;
    }
#endif
    std::uint64_t wholeEnd = offset;
    std::string pending;
    while (offset < size) {
        const std::string chunk = readAt(segment.fd, offset, kReadAhead);
        if (chunk.empty())
            break;
        std::size_t from = 0;
        for (std::size_t nl; (nl = chunk.find('\n', from)) != std::string::npos; from = nl + 1) {
            pending.append(chunk, from, nl - from);
            wholeEnd = offset + nl + 1;
            if (const auto seq = recordSeq(pending)) {
                if (segment.firstSeq == 0)
                    segment.firstSeq = *seq;
                segment.lastSeq = *seq;
            }
            pending.clear();
        }
        pending.append(chunk, from, std::string::npos);
        offset += chunk.size();
    }
    segment.size = wholeEnd;
    if (wholeEnd < size) {
        // Cut in place: the torn line was never sent, and no copy is needed.
        std::error_code ec;
        fs::resize_file(segment.path, wholeEnd, ec);
        if (ec && active) {
            error = segment.path + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool Spool::load(std::string& error) {
    // Under the lock: what a crashed run left half made is no one's now.
    std::vector<std::pair<std::pair<std::uint64_t, std::uint64_t>, std::string>> found;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (ownTemporary(name)) {
            fs::remove(entry.path(), ec);
            continue;
        }
        if (const auto range = segmentRange(name))
            found.push_back({*range, entry.path().string()});
    }
    if (ec) {
        error = m_dir + ": " + ec.message();
        return false;
    }
    for (const Cursor& c : m_cursors)
        if (auto problem = notPlain(c.markPath)) {
            error = *problem;
            return false;
        }
    if (auto problem = notPlain(fs::path(m_dir) / kRecords)) {
        error = *problem;
        return false;
    }
    std::sort(found.begin(), found.end());
    std::uint64_t logical = 0;
    for (const auto& [range, path] : found) {
        if (auto problem = notPlain(path)) {
            error = *problem;
            return false;
        }
        Segment segment;
        segment.path = path;
        if (!loadSegment(segment, false, error))
            return false;
        if (segment.size == 0) {
            // An emptied one: its name carries the last seq deleted. Only the newest counts.
            closeFd(segment.fd);
            if (!m_floorPath.empty())
                fs::remove(m_floorPath, ec);
            m_floorPath = path;
            m_floorSeq = std::max(m_floorSeq, range.second);
            continue;
        }
        segment.base = logical;
        logical += segment.size;
        m_size += segment.size - std::min(segment.size, segment.punched);
        m_segments.push_back(segment);
    }
    Segment active;
    active.path = (fs::path(m_dir) / kRecords).string();
    active.base = logical;
    m_segments.push_back(active);
    if (!openWriter(error))
        return false;
    closeFd(m_segments.back().fd);
    if (!loadSegment(m_segments.back(), true, error))
        return false;
    m_size += m_segments.back().size;
    // The writer was opened before the cut: once more, so that it knows the end.
    m_writer.reset();
    if (!openWriter(error))
        return false;

    std::uint64_t firstSeq = 0, lastSeq = 0;
    for (const Segment& s : m_segments) {
        if (s.firstSeq != 0 && firstSeq == 0)
            firstSeq = s.firstSeq;
        lastSeq = std::max(lastSeq, s.lastSeq);
    }
    // The marks. One that cannot be read, or says more than was ever kept, is no mark: the
    // output gets every record kept once more (repeats, which subscribers drop by seq),
    // never a mark that nothing can move again.
    std::uint64_t legacyFloor = 0;
    for (Cursor& c : m_cursors) {
        std::optional<std::uint64_t> mark;
        const int fd =
            ::open(c.markPath.c_str(), O_RDONLY | ZR_O_NOFOLLOW | ZR_O_BINARY | ZR_O_NONBLOCK);
        if (fd >= 0) {
            mark = parseMark(readAt(fd, 0, 32));
            ::close(fd);
        }
        if (firstSeq == 0) {
            // Nothing kept: the mark of an older spool emptied once all was delivered still
            // carries the last seq.
            if (mark && found.empty())
                legacyFloor = std::max(legacyFloor, *mark);
            c.deliveredSeq = std::max(m_floorSeq, mark.value_or(0));
        } else if (mark && *mark <= lastSeq) {
            c.deliveredSeq = std::max(*mark, firstSeq - 1);
        } else {
            c.deliveredSeq = firstSeq - 1;
        }
        c.savedSeq = mark && *mark == c.deliveredSeq ? c.deliveredSeq : ~std::uint64_t(0);
    }
    m_nextSeq = std::max({lastSeq, m_floorSeq, legacyFloor}) + 1;
    for (Cursor& c : m_cursors) {
        if (firstSeq == 0)
            c.deliveredSeq = m_nextSeq - 1;
        // Where its first undelivered record starts: one more pass, over the kept part only.
        c.deliveredOffset = end();
        for (const Segment& s : m_segments) {
            if (s.lastSeq <= c.deliveredSeq)
                continue;
            std::uint64_t at = s.base;
            while (at < s.base + s.size) {
                std::uint64_t after = 0;
                const auto line = lineAt(c, at, after);
                if (!line)
                    break;
                if (const auto seq = recordSeq(*line); seq && *seq > c.deliveredSeq)
                    break;
                at = after;
            }
            c.deliveredOffset = at;
            break;
        }
        c.sendOffset = c.deliveredOffset;
    }
    m_syncedEnd = end();
    return true;
}

std::uint64_t Spool::end() const {
    return m_segments.back().base + m_segments.back().size;
}

Spool::Segment* Spool::segmentAt(std::uint64_t offset) {
    for (Segment& s : m_segments)
        if (offset >= s.base && offset < s.base + s.size)
            return &s;
    return nullptr;
}

// The line that starts at offset (among all records kept), read ahead through the cursor's
// buffer so that a replay reads each block once; after: where the next one starts.
std::optional<std::string> Spool::lineAt(Cursor& cursor, std::uint64_t offset,
                                         std::uint64_t& after) {
    Segment* segment = segmentAt(offset);
    if (!segment || segment->fd < 0)
        return std::nullopt;
    const std::uint64_t segmentEnd = segment->base + segment->size;
    std::string line;
    std::uint64_t at = offset;
    while (at < segmentEnd) {
        if (at < cursor.bufferAt || at >= cursor.bufferAt + cursor.buffer.size()) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadAhead, segmentEnd - at));
            cursor.buffer = readAt(segment->fd, at - segment->base, n);
            cursor.bufferAt = at;
            if (cursor.buffer.empty())
                return std::nullopt;
        }
        const std::size_t from = static_cast<std::size_t>(at - cursor.bufferAt);
        const std::size_t nl = cursor.buffer.find('\n', from);
        if (nl == std::string::npos) {
            line.append(cursor.buffer, from, std::string::npos);
            at = cursor.bufferAt + cursor.buffer.size();
            continue;
        }
        line.append(cursor.buffer, from, nl - from);
        after = cursor.bufferAt + nl + 1;
        // A hole punched in front of it reads as zeros: no record starts with one.
        if (!line.empty() && line.front() == '\0')
            line.erase(0, line.find_first_not_of('\0'));
        return line;
    }
    return std::nullopt;
}

// records.jsonl becomes a segment of its own and a new one is begun: a rename, no copy.
bool Spool::rotate() {
    Segment& active = m_segments.back();
    if (active.size == 0)
        return true;
    // Synced first: sync() later reaches only the new file.
    if (m_syncedEnd < end() && !syncFile(active.fd)) {
        m_lastError = active.path + ": " + reason(errno);
        return false;
    }
    m_syncedEnd = end();
    m_writer.reset();
    std::string why;
    const std::string named =
        (fs::path(m_dir) / segmentName(active.firstSeq, active.lastSeq)).string();
    closeFd(active.fd);
    std::error_code ec;
    fs::rename(active.path, named, ec);
    if (ec) {
        m_lastError = active.path + ": " + ec.message();
        (void)openWriter(why);
        return false;
    }
    active.path = named;
    active.fd = ::open(named.c_str(), O_RDONLY | ZR_O_NOFOLLOW | ZR_O_BINARY);
    for (Cursor& c : m_cursors)
        c.buffer.clear();
    Segment next;
    next.path = (fs::path(m_dir) / kRecords).string();
    next.base = active.base + active.size;
    m_segments.push_back(next);
    if (!openWriter(why)) {
        m_lastError = why;
        return false;
    }
    syncDirectory(m_dir);
    return true;
}

std::uint64_t Spool::deliveredEverywhere() const {
    std::uint64_t least = end();
    for (const Cursor& c : m_cursors)
        least = std::min(least, c.deliveredOffset);
    return least;
}

// Segments every output has taken are deleted whole; the newest of them stays, emptied, as
// the keeper of the last seq.
void Spool::dropDelivered() {
    const std::uint64_t upTo = deliveredEverywhere();
    while (m_segments.size() > 1 && m_segments.front().base + m_segments.front().size <= upTo) {
        Segment gone = m_segments.front();
        m_segments.erase(m_segments.begin());
        closeFd(gone.fd);
        for (Cursor& c : m_cursors)
            c.buffer.clear();
        std::error_code ec;
        fs::resize_file(gone.path, 0, ec);
        if (ec) {
            m_lastError = gone.path + ": " + ec.message();
            continue;
        }
        if (!m_floorPath.empty())
            fs::remove(m_floorPath, ec);
        m_floorPath = gone.path;
        m_size -= gone.size - gone.punched;
    }
}

// The delivered start of the oldest segment still needed, given back to the file system
// where it can (a hole: the offsets of what follows stay, and nothing is copied).
void Spool::punchDelivered() {
#ifdef __linux__
    Segment& oldest = m_segments.front();
    const std::uint64_t upTo =
        std::min(deliveredEverywhere(), oldest.base + oldest.size) - oldest.base;
    if (upTo <= oldest.punched || oldest.fd < 0)
        return;
    // The read descriptor cannot punch: one for writing, for this only.
    const int fd = ::open(oldest.path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE,
                    static_cast<off_t>(oldest.punched),
                    static_cast<off_t>(upTo - oldest.punched)) == 0) {
        m_size -= upTo - oldest.punched;
        oldest.punched = upTo;
        for (Cursor& c : m_cursors)
            c.buffer.clear();
    }
    ::close(fd);
#endif
}

bool Spool::compact() {
    const std::uint64_t before = m_size;
    if (deliveredEverywhere() > m_segments.back().base && !rotate())
        return false;
    dropDelivered();
    if (m_segments.size() > 1)
        punchDelivered();
    return m_size < before;
}

bool Spool::append(const Record& record) {
    const std::string line = record.line + '\n';
    // Delivered records make room when the bound is reached.
    if (m_size + line.size() > m_maxBytes && !(compact() && m_size + line.size() <= m_maxBytes)) {
        m_lastError = tr("the spool is full");
        return false;
    }
    if (m_segments.back().size >= m_segmentBytes && !rotate())
        return false;
    std::string why;
    if (!m_writer && !openWriter(why)) {
        m_lastError = why;
        return false;
    }
    RecordAppend written = m_writer->append(line, why);
    if (written != RecordAppend::Written) {
        // The writer took back what of the row went in, and closed. A disk that is full
        // (or a quota) may be full of delivered records: they go, and the row is tried once
        // more.
        m_writer.reset();
        std::string again;
        if (compact() && openWriter(again))
            written = m_writer->append(line, again);
        if (written != RecordAppend::Written) {
            m_lastError = why.empty() ? tr("the spool's file was closed") : why;
            m_writer.reset();
            return false;
        }
    }
    Segment& active = m_segments.back();
    if (active.firstSeq == 0)
        active.firstSeq = record.seq;
    active.lastSeq = record.seq;
    active.size += line.size();
    m_size += line.size();
    m_nextSeq = record.seq + 1;
    return true;
}

bool Spool::sync() {
    if (m_syncedEnd == end())
        return true;
    // Through the spool's own descriptor: the writer may have closed after a failed row,
    // and the rows before it are to be synced all the same.
    const Segment& active = m_segments.back();
    if (active.fd < 0 || !syncFile(active.fd)) {
        m_lastError = active.path + ": " + reason(active.fd < 0 ? EBADF : errno);
        return false;
    }
    m_syncedEnd = end();
    return true;
}

std::optional<Spool::Record> Spool::nextToSend(std::size_t output) {
    Cursor& c = m_cursors.at(output);
    while (c.sendOffset < m_syncedEnd) {
        std::uint64_t after = 0;
        auto line = lineAt(c, c.sendOffset, after);
        if (!line)
            return std::nullopt;
        c.sendOffset = after;
        const auto seq = recordSeq(*line);
        if (!seq)
            continue; // a line that is no record (written by hand?): skipped
        c.handedOut[*seq] = after;
        return Record{*seq, std::move(*line)};
    }
    return std::nullopt;
}

void Spool::rewind(std::size_t output) {
    Cursor& c = m_cursors.at(output);
    c.sendOffset = c.deliveredOffset;
    c.handedOut.clear();
    c.deliveredAhead.clear();
}

void Spool::delivered(std::uint64_t seq, std::size_t output) {
    Cursor& c = m_cursors.at(output);
    if (seq <= c.deliveredSeq)
        return;
    c.deliveredAhead.insert(seq);
    const std::uint64_t before = c.deliveredOffset;
    while (!c.deliveredAhead.empty() && *c.deliveredAhead.begin() == c.deliveredSeq + 1) {
        c.deliveredSeq = *c.deliveredAhead.begin();
        c.deliveredAhead.erase(c.deliveredAhead.begin());
        if (const auto it = c.handedOut.find(c.deliveredSeq); it != c.handedOut.end()) {
            c.deliveredOffset = it->second;
            c.handedOut.erase(c.handedOut.begin(), std::next(it));
        }
    }
    if (c.deliveredOffset == before)
        return;
    if (m_size >= m_segmentBytes && deliveredEverywhere() == end())
        (void)compact(); // all delivered: the file begins anew, its name keeps the last seq
    else if (m_segments.size() > 1 &&
             m_segments.front().base + m_segments.front().size <= c.deliveredOffset)
        dropDelivered();
}

std::uint64_t Spool::undelivered(std::size_t output) const {
    return m_nextSeq - 1 - m_cursors.at(output).deliveredSeq;
}

std::uint64_t Spool::backlog() const {
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < m_cursors.size(); ++i)
        most = std::max(most, undelivered(i));
    return most;
}

bool Spool::saveDelivered() {
    bool ok = true;
    for (Cursor& c : m_cursors) {
        if (c.deliveredSeq == c.savedSeq)
            continue;
        const std::string text = std::to_string(c.deliveredSeq) + "\n";
        std::string why;
        // A disk full of delivered records makes room for the mark too.
        if (!replaceFileWith(c.markPath, text, why) &&
            !(compact() && replaceFileWith(c.markPath, text, why))) {
            m_lastError = why;
            ok = false;
            continue;
        }
        c.savedSeq = c.deliveredSeq;
    }
    return ok;
}
