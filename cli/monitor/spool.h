// The monitor's spool: every record is appended and synced to disk before it is sent
// anywhere, and leaves the unsent part only once its output has taken it (a broker's PUBACK,
// a line written). After a restart, a broker outage or a kill, what is unsent goes first, in
// seq order; seq goes on from the last record kept and is never used twice.
//
// On disk, in the spool directory:
//   records.jsonl  the records as JSON lines, in seq order (a torn last line from a crash is
//                  cut off at the next start: it was never sent);
//   delivered      "SEQ\n": every record up to SEQ has been delivered; replaced atomically.
// Delivered records are cut away (the rest copied to a new file that replaces the old one)
// when the bound is reached, and the file emptied once everything in it is delivered and it
// has grown past kCompactBytes; `delivered` then still carries the last seq.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

class RecordFile;

class Spool {
public:
    static constexpr std::uint64_t kCompactBytes = 16u << 20;

    struct Record {
        std::uint64_t seq = 0;
        std::string line; // without its line break
    };

    // Opens the directory, made (0700) when missing. Refused, with why: a link, a directory
    // of another user, one this user cannot write, or files in it that are links.
    static std::variant<std::unique_ptr<Spool>, std::string>
    open(const std::string& dir, std::uint64_t maxBytes,
         std::uint64_t compactBytes = kCompactBytes);
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    // The seq the next record gets.
    [[nodiscard]] std::uint64_t nextSeq() const { return m_nextSeq; }
    // Appends the record (seq must be nextSeq()) and syncs it. False when it could not be kept
    // (the spool is full, or the disk said no: see lastError()); the caller counts it as lost.
    [[nodiscard]] bool append(const Record& record);
    [[nodiscard]] const std::string& lastError() const { return m_lastError; }

    // The next record to send, oldest first; nothing when all have been handed out.
    [[nodiscard]] std::optional<Record> nextToSend();
    // The output lost what it had been handed: send again from the first undelivered record.
    void rewind();
    // The output has taken the record.
    void delivered(std::uint64_t seq);
    // Records kept and not yet delivered.
    [[nodiscard]] std::uint64_t undelivered() const { return m_nextSeq - 1 - m_deliveredSeq; }
    // Writes the delivered mark to disk (at most as often as the caller likes: a mark that
    // lags only means repeats after a restart, which subscribers drop by seq).
    [[nodiscard]] bool saveDelivered();

private:
    Spool() = default;
    bool load(std::string& error);
    bool openFiles(std::string& error);
    bool rewrite(std::uint64_t from, std::uint64_t to, std::string& error);
    bool compact();

    std::string m_dir;
    int m_fd = -1; // read only: every write goes through the core's writers
    std::unique_ptr<RecordFile> m_writer;
    std::uint64_t m_maxBytes = 0;
    std::uint64_t m_compactBytes = kCompactBytes;
    std::uint64_t m_size = 0;
    std::uint64_t m_nextSeq = 1;
    std::uint64_t m_deliveredSeq = 0;
    std::uint64_t m_savedSeq = 0;
    std::uint64_t m_deliveredOffset = 0;                // where the first undelivered record starts
    std::uint64_t m_sendOffset = 0;                     // where the next record to send starts
    std::map<std::uint64_t, std::uint64_t> m_handedOut; // seq -> offset after it
    std::set<std::uint64_t> m_deliveredAhead;           // delivered past a gap
    std::string m_lastError;
};

// The seq of a record line ("…,"seq":17}"); nothing when it has none.
[[nodiscard]] std::optional<std::uint64_t> recordSeq(const std::string& line);
