// The chart's points as CSV for a spreadsheet: UTF-8, a header, one line a point.
//   time,count,mm,mm_per_min
//   2026-05-01T14:03:07.123+08:00,62,12.4,0.400
// mm is the cumulative curve (the count x 0.2 mm, wraps followed); mm_per_min the
// intensity over the minute before the point. With the gauge's calibration curve a fifth
// column, mm_corrected, is the corrected cumulative curve (corrected_level.h).
#pragma once

#include "core/rain/corrected_level.h"
#include "core/rain/rain_series.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The local offset from UTC, in minutes, at a time (ms since the epoch); the caller
// brings the time zone, so that the text does not depend on the machine's.
using UtcOffsetAt = std::function<int(std::int64_t ms)>;

// corrected, when given, has taken every point of the series.
[[nodiscard]] std::string rainCsvHeader(bool corrected = false);
// Lines of points [first, last), for a file written in parts.
[[nodiscard]] std::string rainCsvLines(const RainSeries& series, std::size_t first,
                                       std::size_t last, const UtcOffsetAt& offsetAt,
                                       const CorrectedLevel* corrected = nullptr);
// Points [first, last) of the series, the header first.
[[nodiscard]] std::string rainCsv(const RainSeries& series, std::size_t first, std::size_t last,
                                  const UtcOffsetAt& offsetAt,
                                  const CorrectedLevel* corrected = nullptr);
