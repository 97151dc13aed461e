#include "core/rain/rain_log_reader.h"

#include "core/rain/iso_time.h"
#include "core/session/exchange_record.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fields of a CSV line as csvField() writes them: quoted where needed, with quotes
// doubled inside.
std::vector<std::string> csvFields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// Register 0 of a registers field such as "0=62 1=0 2=120".
std::optional<std::uint16_t> registerZero(std::string_view registers) {
    constexpr std::string_view kPrefix = "0=";
    std::size_t at = 0;
    while (at < registers.size()) {
        std::size_t end = registers.find(' ', at);
        if (end == std::string_view::npos)
            end = registers.size();
        const std::string_view item = registers.substr(at, end - at);
        if (item.substr(0, kPrefix.size()) == kPrefix) {
            unsigned value = 0;
            const std::string_view digits = item.substr(kPrefix.size());
            const auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), value);
            if (ec != std::errc{} || ptr != digits.data() + digits.size() || value > 0xFFFF)
                return std::nullopt;
            return static_cast<std::uint16_t>(value);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::string_view headerText() {
    static const std::string header = [] {
        std::string h = exchangeLogHeader();
        h.pop_back(); // the line feed
        return h;
    }();
    return header;
}

} // namespace

bool RainLogReader::line(std::string_view text) {
    if (m_notALog)
        return false;
    if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (!m_headerSeen) {
        if (firstLineTooLong())
            return false;
        constexpr std::string_view kBom = "\xEF\xBB\xBF";
        if (text.substr(0, kBom.size()) == kBom)
            text.remove_prefix(kBom.size());
        m_headerSeen = true;
        m_notALog = text != headerText();
        return !m_notALog;
    }
    ++m_result.lines;
    const std::vector<std::string> f = csvFields(text);
    // time, direction, bytes, expected, crc, handled, registers, rain_mm
    std::optional<std::int64_t> time;
    std::optional<std::uint16_t> count;
    if (f.size() == 8 && f[1] == "received" && f[3] == "Data" && f[5] == "shown") {
        time = parseIsoTime(f[0]);
        count = registerZero(f[6]);
    }
    if (!time || !count) {
        ++m_result.skipped;
        return true;
    }
    ++m_result.readings;
    if (m_latestMs && *time > *m_latestMs) {
        ++m_result.future;
        return true;
    }
    if (m_series.add(*time, *count) == RainSeries::Added::Earlier)
        ++m_result.earlier;
    return true;
}

bool RainLogReader::bytes(std::string_view block) {
    return m_lines.feed(block, [this](std::string_view text) { return line(text); }) &&
           !(!m_headerSeen && firstLineTooLong());
}

// A first line too long to be the header: not a log, and nothing after it is read.
bool RainLogReader::firstLineTooLong() {
    if (m_lines.tooLong() == 0)
        return false;
    m_headerSeen = true;
    m_notALog = true;
    return true;
}

void RainLogReader::end() {
    m_lines.finish([this](std::string_view text) { return line(text); });
}

RainLogResult RainLogReader::result() const {
    RainLogResult r = m_result;
    r.tooLong = m_lines.tooLong();
    if (m_notALog || !m_headerSeen)
        r.status = RainLogResult::Status::NotALog;
    else if (m_result.readings == 0)
        r.status = RainLogResult::Status::NoData;
    return r;
}

RainLogResult readRainLog(std::istream& in, RainSeries& series, std::optional<std::int64_t> nowMs) {
    RainLogReader reader(series, nowMs);
    std::string block(BoundedLines::kMaxLineBytes, '\0');
    while (in) {
        in.read(block.data(), std::streamsize(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n == 0 || !reader.bytes(std::string_view(block.data(), n)))
            break;
    }
    reader.end();
    return reader.result();
}
