// The rain of one gauge from the station monitor's archive (zr4620d-cli monitor --archive),
// for the chart: the counts of its readings in time order, read with SQLite itself, the file
// opened read-only so that a running monitor goes on writing it.
#pragma once

#include "core/rain/rain_log_reader.h"
#include "core/rain/rain_series.h"

#include <QString>

#include <optional>
#include <variant>

// What --chart FILE reads as an archive, not as a log: a name ending in .db. By its name,
// not its bytes: a log is opened once, by its reader, and a FIFO never at all before it.
[[nodiscard]] bool isArchiveName(const QString& path);

struct ArchiveRain {
    QString station;
    int address = 0;
    RainLogResult result; // readings, notTaken (readings without a count), earlier
};

// Fills series with the readings of the gauge at address, or of the archive's only gauge
// when address is empty. The reason (in English, as the file errors are) when the file is no
// archive of this schema, holds no reading of that gauge, or holds more than one gauge and
// none was named.
[[nodiscard]] std::variant<ArchiveRain, QString>
readArchiveRain(const QString& path, std::optional<int> address, RainSeries& series);
