#include "app/archive_rain.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace {

// What the monitor's archive says of itself (cli/monitor/archive.cpp writes it).
constexpr const char* kFormat = "zr4620d-archive";
constexpr const char* kSchemaVersion = "1";

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

Statement prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    return Statement(s);
}

QString textAt(sqlite3_stmt* s, int column) {
    const auto* text = sqlite3_column_text(s, column);
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

std::optional<QString> metaValue(sqlite3* db, const char* key) {
    Statement s = prepare(db, "SELECT value FROM meta WHERE key = ?");
    if (!s)
        return std::nullopt;
    sqlite3_bind_text(s.get(), 1, key, -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW)
        return std::nullopt;
    return textAt(s.get(), 0);
}

} // namespace

bool isArchiveName(const QString& path) {
    return path.endsWith(QLatin1String(".db"), Qt::CaseInsensitive);
}

std::variant<ArchiveRain, QString> readArchiveRain(const QString& path, std::optional<int> address,
                                                   RainSeries& series) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("a symbolic link; refused");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    Db db(raw);
    if (opened != SQLITE_OK)
        return QString::fromUtf8(raw ? sqlite3_errmsg(raw) : "out of memory");
    // A monitor's checkpoint may hold the file for a moment.
    sqlite3_busy_timeout(db.get(), 2000);
    // Something that SQLite cannot read at all says why; a database without the archive's
    // meta is simply not one.
    if (Statement any = prepare(db.get(), "SELECT count(*) FROM sqlite_master");
        !any || sqlite3_step(any.get()) != SQLITE_ROW)
        return QStringLiteral("not an archive (%1)")
            .arg(QString::fromUtf8(sqlite3_errmsg(db.get())));
    const auto format = metaValue(db.get(), "format");
    const auto schema = metaValue(db.get(), "schema_version");
    if (!format || *format != QLatin1String(kFormat) || !schema)
        return QStringLiteral("not an archive");
    if (*schema != QLatin1String(kSchemaVersion))
        return QStringLiteral("an archive of schema %1; this program reads %2")
            .arg(*schema, QLatin1String(kSchemaVersion));

    // The gauges there are (of every station), so that a chart never mixes two.
    Statement gauges = prepare(db.get(), "SELECT DISTINCT station, address FROM readings "
                                         "WHERE ?1 IS NULL OR address = ?1 ORDER BY address");
    if (!gauges)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    if (address)
        sqlite3_bind_int(gauges.get(), 1, *address);
    else
        sqlite3_bind_null(gauges.get(), 1);
    ArchiveRain found;
    QStringList names;
    while (sqlite3_step(gauges.get()) == SQLITE_ROW) {
        found.station = textAt(gauges.get(), 0);
        found.address = sqlite3_column_int(gauges.get(), 1);
        names << QStringLiteral("%1 (%2)").arg(found.address).arg(found.station);
    }
    if (names.isEmpty())
        return address ? QStringLiteral("no readings of address %1").arg(*address)
                       : QStringLiteral("no readings");
    if (names.size() > 1)
        return QStringLiteral("gauges %1: choose one with --address").arg(names.join(", "));

    Statement rows = prepare(db.get(), "SELECT time_ms, count FROM readings WHERE station = ? "
                                       "AND address = ? ORDER BY time_ms, seq");
    if (!rows)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    const QByteArray station = found.station.toUtf8();
    sqlite3_bind_text(rows.get(), 1, station.constData(), int(station.size()), SQLITE_STATIC);
    sqlite3_bind_int(rows.get(), 2, found.address);
    RainLogResult& result = found.result;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(rows.get())) == SQLITE_ROW) {
        ++result.lines;
        // A record without a count brought no rain to draw: no reply, a bad reply or the port
        // lost. Said as missed, never drawn, and not called an invalid block, which it may
        // not have been.
        if (sqlite3_column_type(rows.get(), 1) == SQLITE_NULL) {
            ++result.missed;
            continue;
        }
        const auto count = static_cast<std::uint16_t>(sqlite3_column_int(rows.get(), 1));
        if (series.add(sqlite3_column_int64(rows.get(), 0), count) == RainSeries::Added::Earlier)
            ++result.earlier;
        else
            ++result.readings;
    }
    if (step != SQLITE_DONE)
        return QString::fromUtf8(sqlite3_errmsg(db.get()));
    result.status = result.readings > 0 ? RainLogResult::Status::Ok : RainLogResult::Status::NoData;
    return found;
}
