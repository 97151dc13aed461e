// Times as the exchange log and the chart's export write them: ISO 8601 local time with
// milliseconds and the offset from UTC, "2026-05-01T14:03:07.123+08:00".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ms since the epoch, shown at offsetMinutes east of UTC.
[[nodiscard]] std::string isoTime(std::int64_t ms, int offsetMinutes);

// ms since the epoch; "Z" stands for +00:00, and the milliseconds may be left out.
[[nodiscard]] std::optional<std::int64_t> parseIsoTime(std::string_view text);
