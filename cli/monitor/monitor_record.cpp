#include "cli/monitor/monitor_record.h"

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
    line += ",\"intensity_mm_h\":" + tenths(r.intensityMmH);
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
    line += ",intensity_mm_h=" + tenths(r.intensityMmH);
    line += ",status=" + influxString(statusName(r.status));
    if (r.status == MonitorRecord::Status::Invalid)
        line += ",reason=" + influxString(r.reason);
    line += ",seq=" + std::to_string(r.seq) + "i";
    if (r.dropped > 0)
        line += ",dropped=" + std::to_string(r.dropped) + "i";
    line += " " + std::to_string(r.timeMs) + "000000";
    return line;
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
