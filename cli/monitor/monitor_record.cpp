#include "cli/monitor/monitor_record.h"

#include "cli/output/translate.h"
#include "core/rain/iso_time.h"
#include "core/rain/rain_series.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

// Fixed one decimal, whatever the locale: rain and intensity are whole tenths of a mm.
std::string tenths(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, end.ptr);
}

// Corrected rain is not a whole number of tips: two decimals keep it to 0.05 % of a tip.
std::string hundredths(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
    return std::string(text, end.ptr);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Tag keys and values, and the measurement: commas, equals signs and spaces are escaped; a
// line break cannot be escaped in the line protocol, so it becomes a space.
std::string influxTag(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == ',' || c == '=' || c == ' ')
            out += '\\';
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out;
}

std::string influxString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return out + '"';
}

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// past U+10FFFF.
bool isUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t more = 0;
        std::uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + more >= text.size())
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        if ((more == 2 && code < 0x800) || (more == 3 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

double rainMm(const MonitorRecord& r) {
    return r.rainCounts * RainSeries::kMmPerCount;
}

} // namespace

const char* statusName(MonitorRecord::Status status) {
    switch (status) {
    case MonitorRecord::Status::Ok:
        return "ok";
    case MonitorRecord::Status::Timeout:
        return "timeout";
    case MonitorRecord::Status::Invalid:
        return "invalid";
    case MonitorRecord::Status::PortLost:
        return "port-lost";
    }
    return "invalid";
}

std::string rfc3339Utc(std::int64_t ms) {
    std::string text = isoTime(ms, 0);
    text.replace(text.size() - 6, 6, "Z"); // "+00:00"
    return text;
}

std::string jsonLine(const MonitorRecord& r) {
    std::string line = "{\"time\":" + jsonString(rfc3339Utc(r.timeMs));
    line += ",\"station\":" + jsonString(r.station);
    line += ",\"address\":" + std::to_string(r.address);
    line += ",\"count\":" + (r.count ? std::to_string(*r.count) : std::string("null"));
    line += ",\"rain_mm\":" + tenths(rainMm(r));
    line += ",\"tips\":" + std::to_string(r.tips);
    line += ",\"intensity_mm_h\":" + (r.count ? tenths(r.intensityMmH) : std::string("null"));
    if (r.corrected) {
        const MonitorRecord::Corrected& c = *r.corrected;
        line += ",\"rain_mm_corrected\":" + hundredths(c.rainMm);
        line += ",\"intensity_corrected_mm_h\":" +
                (c.intensityMmH ? tenths(*c.intensityMmH) : std::string("null"));
        line += ",\"correction\":" + jsonString(c.id);
        line += std::string(",\"correction_clamped\":") + (c.clamped ? "true" : "false");
    }
    line += ",\"status\":" + jsonString(statusName(r.status));
    if (r.status == MonitorRecord::Status::Invalid)
        line += ",\"reason\":" + jsonString(r.reason);
    line += ",\"seq\":" + std::to_string(r.seq);
    if (r.dropped > 0)
        line += ",\"dropped\":" + std::to_string(r.dropped);
    line += "}";
    return line;
}

std::string influxLine(const MonitorRecord& r) {
    std::string line =
        "rain,station=" + influxTag(r.station) + ",address=" + std::to_string(r.address) + " ";
    if (r.count)
        line += "count=" + std::to_string(*r.count) + "i,";
    line += "rain_mm=" + tenths(rainMm(r));
    line += ",tips=" + std::to_string(r.tips) + "i";
    if (r.count) // InfluxDB has no null: a field without a value is not written
        line += ",intensity_mm_h=" + tenths(r.intensityMmH);
    if (r.corrected) {
        const MonitorRecord::Corrected& c = *r.corrected;
        line += ",rain_mm_corrected=" + hundredths(c.rainMm);
        if (c.intensityMmH)
            line += ",intensity_corrected_mm_h=" + tenths(*c.intensityMmH);
        line += ",correction=" + influxString(c.id);
        line += std::string(",correction_clamped=") + (c.clamped ? "true" : "false");
    }
    line += ",status=" + influxString(statusName(r.status));
    if (r.status == MonitorRecord::Status::Invalid)
        line += ",reason=" + influxString(r.reason);
    line += ",seq=" + std::to_string(r.seq) + "i";
    if (r.dropped > 0)
        line += ",dropped=" + std::to_string(r.dropped) + "i";
    line += " " + std::to_string(r.timeMs) + "000000";
    return line;
}

std::string stationProblem(const std::string& station, bool influx) {
    if (!isUtf8(station))
        return tr("not UTF-8");
    if (!influx)
        return {};
    for (std::size_t i = 0; i < station.size(); ++i) {
        const char c = station[i];
        if (c == '\n' || c == '\r')
            return tr("InfluxDB lines cannot hold a line break");
        if (c != '\\')
            continue;
        const bool last = i + 1 == station.size();
        if (last || station[i + 1] == ',' || station[i + 1] == '=' || station[i + 1] == ' ')
            return tr("InfluxDB reads a backslash at the end or before , = or a space as an "
                      "escape");
    }
    return {};
}

namespace {

// A whole number of the JSON within [min, max]; nlohmann's get<> would narrow silently.
std::optional<std::int64_t> whole(const nlohmann::json& j, const char* key, std::int64_t min,
                                  std::int64_t max) {
    const auto& v = j.at(key);
    if (!v.is_number_integer())
        return std::nullopt;
    const auto n = v.get<std::int64_t>();
    if (n < min || n > max || (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX))
        return std::nullopt;
    return n;
}

} // namespace

std::optional<MonitorRecord> parseRecordLine(const std::string& line) {
    const auto j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    try {
        MonitorRecord r;
        const auto ms = parseIsoTime(j.at("time").get<std::string>());
        if (!ms)
            return std::nullopt;
        r.timeMs = *ms;
        r.station = j.at("station").get<std::string>();
        const auto address = whole(j, "address", 0, 255);
        if (!address)
            return std::nullopt;
        r.address = static_cast<int>(*address);
        if (!j.at("count").is_null()) {
            const auto count = whole(j, "count", 0, 0xFFFF);
            if (!count)
                return std::nullopt;
            r.count = static_cast<std::uint16_t>(*count);
        }
        // Whole tenths of a mm, 0.2 mm a count.
        r.rainCounts = static_cast<std::uint32_t>(
            std::llround(j.at("rain_mm").get<double>() / RainSeries::kMmPerCount));
        const auto tips = whole(j, "tips", 0, UINT32_MAX);
        if (!tips)
            return std::nullopt;
        r.tips = static_cast<std::uint32_t>(*tips);
        if (!j.at("intensity_mm_h").is_null())
            r.intensityMmH = j.at("intensity_mm_h").get<double>();
        const std::string status = j.at("status").get<std::string>();
        bool known = false;
        for (auto s : {MonitorRecord::Status::Ok, MonitorRecord::Status::Timeout,
                       MonitorRecord::Status::Invalid, MonitorRecord::Status::PortLost}) {
            if (status == statusName(s)) {
                r.status = s;
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
        if (j.contains("reason"))
            r.reason = j.at("reason").get<std::string>();
        if (j.contains("rain_mm_corrected")) {
            MonitorRecord::Corrected c;
            c.rainMm = j.at("rain_mm_corrected").get<double>();
            if (!j.at("intensity_corrected_mm_h").is_null())
                c.intensityMmH = j.at("intensity_corrected_mm_h").get<double>();
            c.id = j.at("correction").get<std::string>();
            c.clamped = j.at("correction_clamped").get<bool>();
            r.corrected = c;
        }
        const auto seq = whole(j, "seq", 1, INT64_MAX);
        if (!seq)
            return std::nullopt;
        r.seq = static_cast<std::uint64_t>(*seq);
        if (j.contains("dropped")) {
            const auto dropped = whole(j, "dropped", 0, INT64_MAX);
            if (!dropped)
                return std::nullopt;
            r.dropped = static_cast<std::uint64_t>(*dropped);
        }
        return r;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}
