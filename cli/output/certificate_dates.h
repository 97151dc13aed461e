// The plain dates a certificate carries (2027-01-03), in the laboratory's time zone: the
// run's start is kept with the offset of the machine it ran on, and a laboratory in +08:00
// dates a calibration at 23:30 UTC on the next day.
#pragma once

#include <optional>
#include <string>

// "+08:00", "-05:30", "+00:00" as minutes east of UTC; nothing for any other text.
[[nodiscard]] std::optional<int> zoneOffsetMinutes(const std::string& zone);
// The date in zone of an ISO 8601 time with its offset (2027-01-03T23:30:00.000+00:00),
// nothing when either is not such a text.
[[nodiscard]] std::optional<std::string> plainDate(const std::string& isoTime,
                                                   const std::string& zone);
// The offset at the end of an ISO 8601 time ("+08:00"), or nothing.
[[nodiscard]] std::optional<std::string> offsetOf(const std::string& isoTime);
