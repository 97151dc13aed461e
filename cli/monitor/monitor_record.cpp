#include "cli/monitor/monitor_record.h"

#include "core/rain/iso_time.h"
#include "core/rain/rain_series.h"

#include <charconv>
#include <cstdio>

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
    line += ",\"seq\":" + std::to_string(r.seq) + "}";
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
    line += " " + std::to_string(r.timeMs) + "000000";
    return line;
}
