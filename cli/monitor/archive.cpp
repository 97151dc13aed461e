#include "cli/monitor/archive.h"

#include "core/rain/iso_time.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace {
constexpr double kMmPerTip = 0.2;

// The schema of version 1. Totals over UTC for whoever queries the file with sqlite3; the
// program's own totals are in local time (totals()).
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE readings(
    station TEXT NOT NULL,
    seq INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    address INTEGER NOT NULL,
    status TEXT NOT NULL,
    count INTEGER,
    tips INTEGER NOT NULL,
    record TEXT NOT NULL,
    PRIMARY KEY(station, seq)
);
CREATE INDEX readings_by_time ON readings(time_ms);
CREATE INDEX readings_by_gauge ON readings(address, time_ms);
CREATE VIEW hourly_utc AS
    SELECT station, address, strftime('%Y-%m-%dT%H:00Z', time_ms / 1000, 'unixepoch') AS hour,
           round(sum(tips) * 0.2, 1) AS rain_mm, count(count) AS readings
    FROM readings GROUP BY station, address, hour;
CREATE VIEW daily_utc AS
    SELECT station, address, strftime('%Y-%m-%d', time_ms / 1000, 'unixepoch') AS day,
           round(sum(tips) * 0.2, 1) AS rain_mm, count(count) AS readings
    FROM readings GROUP BY station, address, day;
)sql";

std::string errorOf(sqlite3* db) {
    return db ? sqlite3_errmsg(db) : "out of memory";
}

bool exec(sqlite3* db, const char* sql, std::string& reason) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    reason = message ? message : errorOf(db);
    sqlite3_free(message);
    return false;
}

// One prepared statement, finalised on every path.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        m_ok = sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr) == SQLITE_OK;
    }
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    [[nodiscard]] bool ok() const { return m_ok; }
    sqlite3_stmt* get() const { return m_s; }

private:
    sqlite3_stmt* m_s = nullptr;
    bool m_ok = false;
};

std::optional<std::string> metaValue(sqlite3* db, const char* key, std::string& reason) {
    Statement s(db, "SELECT value FROM meta WHERE key = ?");
    if (!s.ok()) {
        reason = errorOf(db);
        return std::nullopt;
    }
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
}

// What the file holds: nothing yet, an archive of some version, or something else.
enum class Kind { Empty, Archive, Other, Broken };
Kind kindOf(sqlite3* db, int& version, std::string& reason) {
    Statement tables(db, "SELECT count(*) FROM sqlite_master");
    if (!tables.ok() || sqlite3_step(tables.get()) != SQLITE_ROW) {
        reason = errorOf(db);
        return Kind::Broken;
    }
    if (sqlite3_column_int(tables.get(), 0) == 0)
        return Kind::Empty;
    Statement meta(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
    if (!meta.ok() || sqlite3_step(meta.get()) != SQLITE_ROW ||
        sqlite3_column_int(meta.get(), 0) == 0)
        return Kind::Other;
    std::string ignored;
    const auto format = metaValue(db, "format", ignored);
    const auto schema = metaValue(db, "schema_version", ignored);
    if (!format || *format != Archive::kFormat || !schema)
        return Kind::Other;
    version = std::atoi(schema->c_str());
    return Kind::Archive;
}

// Only what the archive indexes and adds up; the line itself is kept whole beside it.
std::optional<Archive::Reading> parseLine(const std::string& line) {
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    Archive::Reading p;
    auto has = [&](const char* key) { return j.contains(key); };
    if (!has("station") || !j["station"].is_string() || !has("seq") ||
        !j["seq"].is_number_unsigned() || !has("time") || !j["time"].is_string() ||
        !has("address") || !j["address"].is_number_integer() || !has("status") ||
        !j["status"].is_string())
        return std::nullopt;
    const auto time = parseIsoTime(j["time"].get<std::string>());
    if (!time)
        return std::nullopt;
    p.station = j["station"].get<std::string>();
    p.seq = j["seq"].get<std::uint64_t>();
    // SQLite's integers are signed 64-bit.
    if (p.seq > static_cast<std::uint64_t>(INT64_MAX))
        return std::nullopt;
    p.timeMs = *time;
    p.address = j["address"].get<int>();
    p.status = j["status"].get<std::string>();
    if (has("count") && j["count"].is_number_integer())
        p.count = j["count"].get<int>();
    if (has("tips") && j["tips"].is_number_unsigned())
        p.tips = j["tips"].get<std::uint32_t>();
    return p;
}

// The local period a moment falls in, and when that period began.
std::pair<std::string, std::int64_t> localPeriod(std::int64_t ms, Archive::Period period) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    if (period == Archive::Period::Day) {
        std::strftime(text, sizeof text, "%Y-%m-%d", &local);
        local.tm_hour = 0;
    } else {
        std::strftime(text, sizeof text, "%Y-%m-%dT%H", &local);
    }
    local.tm_min = 0;
    local.tm_sec = 0;
    // Let mktime find whether summer time was in force at the period's start.
    local.tm_isdst = -1;
    return {text, static_cast<std::int64_t>(std::mktime(&local)) * 1000};
}
} // namespace

std::variant<std::unique_ptr<Archive>, std::string> Archive::open(const std::string& path,
                                                                  Mode mode) {
    struct stat st {};
    const bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode))
        return std::string("a symbolic link; refused");
    if (exists && !S_ISREG(st.st_mode))
        return std::string("not a regular file");
    if (!exists && mode == Mode::Read)
        return std::string(std::strerror(ENOENT));

    sqlite3* db = nullptr;
    const int flags = mode == Mode::Write
                          ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW
                          : SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string reason = errorOf(db);
        sqlite3_close(db);
        return reason;
    }
    std::unique_ptr<Archive> archive(new Archive(db, path));
    // A reader waits out a writer's checkpoint; the writer waits little for someone who
    // holds the file with sqlite3: its batch waits in the spool and goes again soon.
    sqlite3_busy_timeout(db, mode == Mode::Write ? 200 : 2000);
    sqlite3_extended_result_codes(db, 1);
    std::string reason;
    int version = 0;
    const Kind kind = kindOf(db, version, reason);
    if (kind == Kind::Broken)
        return "not an archive (" + reason + ")";
    if (kind == Kind::Other)
        return std::string("not an archive");
    if (kind == Kind::Archive && version != kSchemaVersion)
        return "an archive of schema " + std::to_string(version) + "; this program keeps " +
               std::to_string(kSchemaVersion);
    if (mode == Mode::Read) {
        if (kind == Kind::Empty)
            return std::string("not an archive");
        // Readers scan in time order and open anew for each request of the page: SQLite's
        // default 2 MiB cache, kept by each of the page's threads, would add up to tens of
        // MiB on a station for no gain.
        exec(db, "PRAGMA cache_size=-256", reason);
        return archive;
    }

    // One writer: the readings' seq are one monitor's. SQLite's own locks are fcntl locks on
    // the same file; flock is apart from them on Linux and lives as long as the descriptor.
    const int lockFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lockFd < 0 || ::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (lockFd >= 0)
            ::close(lockFd);
        return error == EWOULDBLOCK ? std::string("in use by another monitor")
                                    : std::string(std::strerror(error));
    }
    archive->m_lockFd = lockFd;
    // FULL: a batch is on disk when add() returns, before the spool's mark says so; one
    // sync per batch, and a batch is a round's records.
    if (!exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", reason))
        return reason;
    if (kind == Kind::Empty) {
        const std::string create =
            std::string("BEGIN;") + kSchema + "INSERT INTO meta VALUES('format', '" + kFormat +
            "'), ('schema_version', '" + std::to_string(kSchemaVersion) + "'); COMMIT;";
        if (!exec(db, create.c_str(), reason)) {
            exec(db, "ROLLBACK", reason);
            return reason;
        }
    }
    return archive;
}

Archive::~Archive() {
    sqlite3_close(m_db);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool Archive::add(std::span<const std::string> lines, std::string& reason, std::size_t* skipped) {
    if (skipped)
        *skipped = 0;
    if (!exec(m_db, "BEGIN IMMEDIATE", reason))
        return false;
    Statement insert(m_db, "INSERT OR IGNORE INTO readings(station, seq, time_ms, address, "
                           "status, count, tips, record) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    bool ok = insert.ok();
    for (std::size_t i = 0; ok && i < lines.size(); ++i) {
        const auto p = parseLine(lines[i]);
        if (!p) {
            if (skipped)
                ++*skipped;
            continue;
        }
        sqlite3_stmt* s = insert.get();
        sqlite3_bind_text(s, 1, p->station.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(p->seq));
        sqlite3_bind_int64(s, 3, p->timeMs);
        sqlite3_bind_int(s, 4, p->address);
        sqlite3_bind_text(s, 5, p->status.c_str(), -1, SQLITE_TRANSIENT);
        if (p->count)
            sqlite3_bind_int(s, 6, *p->count);
        else
            sqlite3_bind_null(s, 6);
        sqlite3_bind_int64(s, 7, p->tips);
        sqlite3_bind_text(s, 8, lines[i].c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    if (ok && sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    reason = errorOf(m_db);
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
}

namespace {
// The WHERE clause of a filter, its parameters bound in this order.
std::string whereOf(const Archive::Filter& f) {
    std::string where = " WHERE 1";
    if (f.fromMs)
        where += " AND time_ms >= ?";
    if (f.toMs)
        where += " AND time_ms < ?";
    if (f.address)
        where += " AND address = ?";
    if (f.afterSeq)
        where += " AND seq > ?";
    return where;
}
void bindFilter(sqlite3_stmt* s, const Archive::Filter& f) {
    int i = 1;
    if (f.fromMs)
        sqlite3_bind_int64(s, i++, *f.fromMs);
    if (f.toMs)
        sqlite3_bind_int64(s, i++, *f.toMs);
    if (f.address)
        sqlite3_bind_int(s, i++, *f.address);
    if (f.afterSeq)
        sqlite3_bind_int64(s, i++, static_cast<sqlite3_int64>(*f.afterSeq));
    sqlite3_bind_int64(s, i, static_cast<sqlite3_int64>(f.limit));
}
std::string columnText(sqlite3_stmt* s, int i) {
    const auto* text = sqlite3_column_text(s, i);
    return text ? reinterpret_cast<const char*>(text) : "";
}
} // namespace

std::uint64_t Archive::lastSeq(const std::string& station) const {
    Statement s(m_db, "SELECT max(seq) FROM readings WHERE station = ?");
    if (!s.ok())
        return 0;
    sqlite3_bind_text(s.get(), 1, station.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s.get()) != SQLITE_ROW || sqlite3_column_type(s.get(), 0) == SQLITE_NULL)
        return 0;
    return static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 0));
}

std::vector<Archive::Reading> Archive::readings(const Filter& filter) const {
    std::vector<Reading> out;
    const std::string sql = "SELECT station, seq, time_ms, address, status, count, tips, record "
                            "FROM readings" +
                            whereOf(filter) + " ORDER BY time_ms, station, seq LIMIT ?";
    Statement s(m_db, sql.c_str());
    if (!s.ok())
        return out;
    bindFilter(s.get(), filter);
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        Reading r;
        r.station = columnText(s.get(), 0);
        r.seq = static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1));
        r.timeMs = sqlite3_column_int64(s.get(), 2);
        r.address = sqlite3_column_int(s.get(), 3);
        r.status = columnText(s.get(), 4);
        if (sqlite3_column_type(s.get(), 5) != SQLITE_NULL)
            r.count = sqlite3_column_int(s.get(), 5);
        r.tips = static_cast<std::uint32_t>(sqlite3_column_int64(s.get(), 6));
        r.record = columnText(s.get(), 7);
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<Archive::Total> Archive::totals(Period period, const Filter& filter) const {
    // Local periods are not SQL's to know (time zones, summer time): the rows are summed
    // here, in one pass over the readings in time order.
    const std::string sql = "SELECT station, address, time_ms, count IS NOT NULL, tips "
                            "FROM readings" +
                            whereOf(filter) + " ORDER BY time_ms LIMIT ?";
    Statement s(m_db, sql.c_str());
    std::vector<Total> out;
    if (!s.ok())
        return out;
    Filter unlimited = filter;
    unlimited.limit = static_cast<std::size_t>(INT64_MAX);
    bindFilter(s.get(), unlimited);
    std::map<std::tuple<std::int64_t, std::string, int>, Total> sums;
    // Every local hour and day starts on a whole minute, and the rows come in time order: the
    // zone is asked once a minute, not once a reading (a day of 30 gauges read every second
    // is 2.6 million readings).
    std::optional<std::int64_t> cachedMinute;
    std::pair<std::string, std::int64_t> cached;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const std::string station = columnText(s.get(), 0);
        const int address = sqlite3_column_int(s.get(), 1);
        const std::int64_t timeMs = sqlite3_column_int64(s.get(), 2);
        const std::int64_t minute = timeMs / 60'000 - (timeMs % 60'000 < 0 ? 1 : 0);
        if (minute != cachedMinute) {
            cached = localPeriod(timeMs, period);
            cachedMinute = minute;
        }
        const auto& [name, start] = cached;
        Total& t = sums[{start, station, address}];
        t.period = name;
        t.startMs = start;
        t.station = station;
        t.address = address;
        if (sqlite3_column_int(s.get(), 3))
            ++t.readings;
        else
            ++t.missed;
        t.tips += static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 4));
    }
    for (auto& [key, total] : sums) {
        total.rainMm = static_cast<double>(total.tips) * kMmPerTip;
        out.push_back(std::move(total));
    }
    return out;
}
