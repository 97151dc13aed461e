// Reads an exchange log (--log FILE) back into a rain series: the rain count of every
// data reply the window showed, at the time of its line. Lines that are not such replies
// (requests, other replies, dropped bytes, a header repeated by a later run) are skipped.
#pragma once

#include "core/rain/rain_series.h"

#include <cstddef>
#include <istream>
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
    std::size_t skipped = 0;  // every other line
};

class RainLogReader {
public:
    explicit RainLogReader(RainSeries& series) : m_series(series) {}

    // One line without its line end (a CR before it is taken off). false once the file
    // has proved not to be a log: nothing more is read then.
    bool line(std::string_view text);
    [[nodiscard]] RainLogResult result() const;

private:
    RainSeries& m_series;
    RainLogResult m_result;
    bool m_headerSeen = false;
    bool m_notALog = false;
};

[[nodiscard]] RainLogResult readRainLog(std::istream& in, RainSeries& series);
