// Reads an exchange log (--log FILE) back into a rain series: the rain count of every
// valid data reply the window showed, at the time of its line. A data block that is not a
// valid reply to the request on the line before it (rain_reading.h), or whose crc column
// says bad, is not taken and is counted. Lines that are not data replies (requests, other
// replies, dropped or waiting bytes, a header repeated by a later run) are skipped.
//
// Times, the rule: a reading keeps the time of its line. One dated before the newest point
// taken is left out (the series is in time order, see RainSeries), and so is one dated
// more than kClockSlackMs after the time the file is read (a clock set wildly ahead), so
// that a single line from the year 9999 cannot push every later reading out. Both are
// counted, never moved.
#pragma once

#include "core/protocol/protocol.h"
#include "core/rain/bounded_lines.h"
#include "core/rain/rain_series.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string_view>

struct RainLogResult {
    enum class Status {
        Ok,
        NotALog, // the first line is not the exchange log's header
        NoData,  // a log without one data reply holding register 0
    };
    Status status = Status::Ok;
    std::size_t lines = 0;    // after the header
    std::size_t readings = 0; // data replies with register 0, no values included
    std::size_t notTaken = 0; // data blocks the window showed that are no valid reply
    // An archive's readings that brought no count: no reply, a reply that failed its
    // checks, the port lost (an archive keeps no bytes to tell a bad block from silence).
    std::size_t missed = 0;
    std::size_t skipped = 0; // every other line
    std::size_t tooLong = 0; // lines over BoundedLines::kMaxLineBytes, passed over
    std::size_t earlier = 0; // readings dated before the newest point: left out
    std::size_t future = 0;  // readings dated too far after the time of reading: left out
};

class RainLogReader {
public:
    // A clock a day ahead is a wrong time zone or a wrong date typed, not yet nonsense.
    static constexpr std::int64_t kClockSlackMs = 86'400'000;

    // nowMs: the time of reading (ms since the epoch); without it no time is too late.
    explicit RainLogReader(RainSeries& series, std::optional<std::int64_t> nowMs = std::nullopt)
        : m_series(series), m_latestMs(nowMs ? std::optional(*nowMs + kClockSlackMs) : nowMs) {}

    // The file's next bytes, in blocks of any size. false once the file has proved not to
    // be a log: nothing more is read then.
    bool bytes(std::string_view block);
    // The end of the file, after its last block: a last line without a line feed counts.
    void end();

    // One line without its line end (a CR before it is taken off).
    bool line(std::string_view text);
    [[nodiscard]] RainLogResult result() const;

private:
    bool firstLineTooLong();
    void reading(std::int64_t timeMs, std::uint16_t count);

    RainSeries& m_series;
    std::optional<std::int64_t> m_latestMs;
    BoundedLines m_lines;
    RainLogResult m_result;
    // The request of the last "sent" line: what the next data block answers.
    Request m_sent;
    bool m_headerSeen = false;
    bool m_notALog = false;
};

[[nodiscard]] RainLogResult readRainLog(std::istream& in, RainSeries& series,
                                        std::optional<std::int64_t> nowMs = std::nullopt);
