// The monitor's spool: every record is appended to disk before it is sent anywhere, and
// leaves the spool only once every output has taken it (a broker's PUBACK, a line written).
// After a restart, an output's outage or a kill, what an output has not taken goes to it
// first, in seq order; seq goes on from the last record kept and is never used twice.
//
// On disk, in the spool directory, which one monitor owns at a time (an flock on `lock`,
// which holds the owner's pid):
//   records.jsonl          the records being appended to, as JSON lines in seq order (a
//                          torn last line from a crash is cut off at the next start: it was
//                          never sent);
//   records.F-L.jsonl      earlier records, seq F to L, renamed from records.jsonl once it
//                          had grown to a segment's size; deleted whole once every output has
//                          taken them, so that making room never copies a record. The newest
//                          deleted one stays behind empty: its name carries the last seq once
//                          nothing else does;
//   delivered, delivered-NAME
//                          "SEQ\n": every record up to SEQ has reached that output (the first
//                          output's mark is `delivered`, the name an older spool used);
//                          replaced atomically. A mark that is missing, unreadable or beyond
//                          the records means the output gets every record kept once more.
// Records are synced to disk in groups (sync(), once a round): only synced records are
// handed out, so that nothing reaches an output that a crash could take back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

class RecordFile;

class Spool {
public:
    static constexpr std::uint64_t kCompactBytes = 16u << 20;
    // The largest seq: what a JSON number carries exactly. A mark beyond it is no mark.
    static constexpr std::uint64_t kMaxSeq = (std::uint64_t(1) << 53) - 1;

    struct Record {
        std::uint64_t seq = 0;
        std::string line; // without its line break
    };

    // Opens the directory, made (0700) when missing, for the outputs named (their marks:
    // the first is `delivered`, the others `delivered-NAME`). Refused, with why: a link, a
    // directory of another user, one this user cannot write, files in it that are links or
    // not regular files, or another monitor holding it. Leftovers of a crashed run's
    // temporary files are removed.
    static std::variant<std::unique_ptr<Spool>, std::string>
    open(const std::string& dir, std::uint64_t maxBytes, std::uint64_t compactBytes = kCompactBytes,
         const std::vector<std::string>& outputs = {"delivered"});
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // The seq the next record gets.
    [[nodiscard]] std::uint64_t nextSeq() const { return m_nextSeq; }
    // Appends the record (seq must be nextSeq()); it goes out after the next sync(). False
    // when it could not be kept (the spool is full of undelivered records, or the disk said
    // no even after delivered records made room: see lastError()); the caller counts it lost.
    [[nodiscard]] bool append(const Record& record);
    // Every record appended so far onto the disk, in one sync; false with lastError().
    [[nodiscard]] bool sync();
    [[nodiscard]] const std::string& lastError() const { return m_lastError; }

    // The outputs, as given to open().
    [[nodiscard]] std::size_t outputs() const { return m_cursors.size(); }
    // The next synced record to send to the output, oldest first; nothing when all have
    // been handed out.
    [[nodiscard]] std::optional<Record> nextToSend(std::size_t output = 0);
    // The output lost what it had been handed: send again from its first undelivered record.
    void rewind(std::size_t output = 0);
    // The output has taken the record.
    void delivered(std::uint64_t seq, std::size_t output = 0);
    // Records kept and not yet delivered to the output.
    [[nodiscard]] std::uint64_t undelivered(std::size_t output = 0) const;
    // Records kept that some output still waits for.
    [[nodiscard]] std::uint64_t backlog() const;
    // Writes the marks that moved to disk (at most as often as the caller likes: a mark that
    // lags only means repeats after a restart, which subscribers drop by seq).
    [[nodiscard]] bool saveDelivered();
    // Bytes of records on disk.
    [[nodiscard]] std::uint64_t bytes() const { return m_size; }

private:
    struct Segment {
        std::string path;
        std::uint64_t base = 0; // where it starts among all records kept
        std::uint64_t size = 0;
        std::uint64_t punched = 0;  // its delivered start, given back to the file system
        std::uint64_t firstSeq = 0; // 0: no record in it
        std::uint64_t lastSeq = 0;
        int fd = -1; // read only
    };
    struct Cursor {
        std::string markPath;
        std::uint64_t deliveredSeq = 0;
        std::uint64_t savedSeq = 0;
        std::uint64_t deliveredOffset = 0; // where its first undelivered record starts
        std::uint64_t sendOffset = 0;      // where its next record to send starts
        std::map<std::uint64_t, std::uint64_t> handedOut; // seq -> offset after it
        std::set<std::uint64_t> deliveredAhead;           // delivered past a gap
        std::string buffer;                               // read ahead, from bufferAt
        std::uint64_t bufferAt = 0;
    };

    Spool() = default;
    bool lock(std::string& error);
    bool load(std::string& error);
    bool loadSegment(Segment& segment, bool active, std::string& error);
    bool openWriter(std::string& error);
    bool rotate();
    void dropDelivered();
    void punchDelivered();
    bool compact();
    [[nodiscard]] std::uint64_t end() const;
    [[nodiscard]] std::uint64_t deliveredEverywhere() const;
    [[nodiscard]] Segment* segmentAt(std::uint64_t offset);
    [[nodiscard]] std::optional<std::string> lineAt(Cursor& cursor, std::uint64_t offset,
                                                    std::uint64_t& after);

    std::string m_dir;
    int m_lockFd = -1;
    std::vector<Segment> m_segments; // oldest first; the last one is records.jsonl
    std::unique_ptr<RecordFile> m_writer;
    std::vector<Cursor> m_cursors;
    std::uint64_t m_maxBytes = 0;
    std::uint64_t m_segmentBytes = kCompactBytes;
    std::uint64_t m_size = 0;
    std::uint64_t m_syncedEnd = 0; // records before it are on disk and may be handed out
    std::uint64_t m_nextSeq = 1;
    std::string m_floorPath; // the empty segment that carries the last deleted seq
    std::uint64_t m_floorSeq = 0;
    std::string m_lastError;
};

// The seq of a record line ("…,"seq":17}"); nothing when it has none.
[[nodiscard]] std::optional<std::uint64_t> recordSeq(const std::string& line);
