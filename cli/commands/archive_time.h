// The moments `archive --from/--to` take: the ISO form the records are written in, as much of
// it as is wanted. A time without an offset is local time (TZ), as the totals are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// "2027-01-03" (its local midnight), "2027-01-03T14:30", "2027-01-03 14:30:15",
// "2027-01-03T14:30:15.250", each with or without "Z" or an offset ("+08:00"): ms since the
// epoch; nothing for anything else (a date that does not exist, a local time that a change
// of the clocks skipped).
[[nodiscard]] std::optional<std::int64_t> parseArchiveTime(const std::string& text);
