// The station's archive: every reading the monitor kept, once, in one SQLite file, with
// totals by hour and by day. What a technician asks a station ("how much fell yesterday?")
// is answered from here long after the spool has let the reading go.
//
// - A reading is keyed by (station, seq): adding it again (a resend after a restart, a
//   broker's repeat) changes nothing, so the archive holds each reading exactly once however
//   often the spool hands it on.
// - WAL, so readers (`zr4620d-cli archive`, the live page) never wait for the writer, and
//   one writer at a time: a second monitor on one archive is refused, naming the file.
// - The file says what it is (meta: format, schema_version). Another schema or a file that
//   is not an archive is refused, never "upgraded" by guess.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

class Archive {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr const char* kFormat = "zr4620d-archive";

    enum class Mode { Write, Read };
    // Opens (and, to write, makes) the archive; the reason when it is refused.
    static std::variant<std::unique_ptr<Archive>, std::string> open(const std::string& path,
                                                                    Mode mode);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Record lines as the spool keeps them, in one transaction. Lines that are not records are
    // counted in skipped and left out; a record already there stays as it was. False with the
    // reason when the disk or the database said no: nothing of the batch is then kept.
    [[nodiscard]] bool add(std::span<const std::string> lines, std::string& reason,
                           std::size_t* skipped = nullptr);

    struct Filter {
        std::optional<std::int64_t> fromMs; // at or after
        std::optional<std::int64_t> toMs;   // before
        std::optional<int> address;
        std::optional<std::uint64_t> afterSeq;
        std::size_t limit = 100'000;
    };
    struct Reading {
        std::string station;
        std::uint64_t seq = 0;
        std::int64_t timeMs = 0;
        int address = 0;
        std::string status;
        std::optional<int> count;
        std::uint32_t tips = 0;
        std::string record; // the JSON line as it was kept
    };
    [[nodiscard]] std::vector<Reading> readings(const Filter& filter) const;

    enum class Period { Hour, Day };
    struct Total {
        std::string period; // local time: "2027-01-03" or "2027-01-03T14"
        std::int64_t startMs = 0;
        std::string station;
        int address = 0;
        std::uint64_t tips = 0;
        double rainMm = 0;          // the tips' rain, 0.2 mm each
        std::uint64_t readings = 0; // with a count
        std::uint64_t missed = 0;   // time-outs, invalid replies, a lost port
    };
    // In the local time zone (TZ), oldest first, by station and gauge. A day that a change of
    // the clocks makes 23 or 25 hours long is still one day.
    [[nodiscard]] std::vector<Total> totals(Period period, const Filter& filter) const;

    // The highest seq kept of the station; 0 when none is.
    [[nodiscard]] std::uint64_t lastSeq(const std::string& station) const;

    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    Archive(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path)) {}
    sqlite3* m_db;
    std::string m_path;
    int m_lockFd = -1;
};
