#include "core/rain/rain_log_reader.h"

#include "core/rain/iso_time.h"
#include "core/rain/rain_reading.h"
#include "core/session/exchange_record.h"

#include <algorithm>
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

// The bytes of a bytes field such as " 01 03 06" or "01 03 00 00 00 03 05 CB ": two hex
// digits a byte, blanks between; nothing for any other text.
std::optional<Bytes> hexBytes(std::string_view text) {
    Bytes out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        unsigned value = 0;
        const auto [ptr, ec] =
            std::from_chars(text.data() + i, text.data() + std::min(i + 2, text.size()), value, 16);
        if (ec != std::errc{} || ptr != text.data() + i + 2)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(value));
        i += 2;
    }
    return out;
}

std::optional<ReplyKind> replyKindNamed(std::string_view name) {
    for (const ReplyKind kind : {ReplyKind::None, ReplyKind::Data, ReplyKind::ParamRead,
                                 ReplyKind::ParamWrite, ReplyKind::Address})
        if (replyKindName(kind) == name)
            return kind;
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
    if (text == headerText()) {
        // A later run appended to the file: nothing of it was sent yet.
        m_sent = Request{};
        ++m_result.skipped;
        return true;
    }
    const std::vector<std::string> f = csvFields(text);
    // time, direction, bytes, expected, crc, handled, registers, rain_mm
    const bool fields = f.size() == 8;
    if (fields && f[1] == "sent") {
        const std::optional<ReplyKind> kind = replyKindNamed(f[3]);
        const std::optional<Bytes> frame = hexBytes(f[2]);
        // A request that cannot be read names no gauge, as before the first one.
        m_sent = kind && frame ? sentRequest(*kind, *frame).value_or(Request{}) : Request{};
    }
    const std::optional<std::int64_t> time =
        fields && f[1] == "received" && f[3] == "Data" && f[5] == "shown" ? parseIsoTime(f[0])
                                                                          : std::nullopt;
    if (!time) {
        ++m_result.skipped;
        return true;
    }
    const std::optional<Bytes> block = hexBytes(f[2]);
    // The crc column is the log's own word on the block: a row that says bad is never a
    // reading, whatever its bytes say.
    const RainReading r = block && f[4] == "ok" ? rainReading(m_sent, *block) : RainReading{};
    switch (r.kind) {
    case RainReading::Kind::Count:
        reading(*time, r.count);
        break;
    case RainReading::Kind::OtherRegisters:
        ++m_result.skipped;
        break;
    case RainReading::Kind::NotTaken:
        ++m_result.notTaken;
        break;
    }
    return true;
}

void RainLogReader::reading(std::int64_t timeMs, std::uint16_t count) {
    ++m_result.readings;
    if (m_latestMs && timeMs > *m_latestMs) {
        ++m_result.future;
        return;
    }
    if (m_series.add(timeMs, count) == RainSeries::Added::Earlier)
        ++m_result.earlier;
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
