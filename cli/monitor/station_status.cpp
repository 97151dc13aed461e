#include "cli/monitor/station_status.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

namespace {
std::string number(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct Family {
    const char* name;
    const char* type;
    const char* help;
};

void head(std::string& out, const Family& f) {
    out.append("# HELP ").append(f.name).append(" ").append(f.help).append("\n");
    out.append("# TYPE ").append(f.name).append(" ").append(f.type).append("\n");
}

std::string gaugeLabels(const StationStatus& s, const GaugeStatus& g) {
    return "station=\"" + metricLabel(s.station) + "\",address=\"" + std::to_string(g.address) +
           "\"";
}

void sample(std::string& out, const char* name, const std::string& labels, double value) {
    out.append(name).append("{").append(labels).append("} ").append(number(value)).append("\n");
}
} // namespace

std::string metricLabel(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string metricsText(const StationStatus& s) {
    std::string out;
    const Family rain{"zr4620d_rain_mm_total", "counter",
                      "Rain the gauge counted since the monitor started, in mm."};
    head(out, rain);
    for (const GaugeStatus& g : s.gauges)
        sample(out, rain.name, gaugeLabels(s, g), g.rainMm);

    const Family age{"zr4620d_reading_age_seconds", "gauge",
                     "Seconds since the gauge's last reading with a count."};
    head(out, age);
    for (const GaugeStatus& g : s.gauges)
        if (g.lastOkMs)
            sample(out, age.name, gaugeLabels(s, g), double(s.nowMs - *g.lastOkMs) / 1000.0);

    const Family intensity{"zr4620d_intensity_mm_per_hour", "gauge",
                           "Rain intensity over the last ten minutes, in mm/h."};
    head(out, intensity);
    for (const GaugeStatus& g : s.gauges)
        if (g.intensityMmH)
            sample(out, intensity.name, gaugeLabels(s, g), *g.intensityMmH);

    const Family exchanges{"zr4620d_exchanges_total", "counter",
                           "Exchanges with the gauge, by outcome."};
    head(out, exchanges);
    for (const GaugeStatus& g : s.gauges)
        for (const auto& [outcome, n] : g.exchanges)
            sample(out, exchanges.name,
                   gaugeLabels(s, g) + ",outcome=\"" + metricLabel(outcome) + "\"", double(n));

    const std::string station = "station=\"" + metricLabel(s.station) + "\"";
    const Family backlog{"zr4620d_spool_backlog_records", "gauge",
                         "Records kept in the spool and not yet delivered."};
    head(out, backlog);
    sample(out, backlog.name, station, double(s.spoolBacklog));
    if (s.brokerConnected) {
        const Family broker{"zr4620d_broker_connected", "gauge",
                            "1 while the MQTT broker is connected, else 0."};
        head(out, broker);
        sample(out, broker.name, station, *s.brokerConnected ? 1 : 0);
    }
    if (s.archiveBytes) {
        const Family archive{"zr4620d_archive_bytes", "gauge", "Size of the archive file."};
        head(out, archive);
        sample(out, archive.name, station, double(*s.archiveBytes));
    }
    return out;
}

std::string statusJson(const StationStatus& s) {
    using J = nlohmann::ordered_json;
    auto optional = [](const auto& v) { return v ? J(*v) : J(); };
    J gauges = J::array();
    for (const GaugeStatus& g : s.gauges)
        gauges.push_back({{"address", g.address},
                          {"status", g.lastStatus},
                          {"last_ms", optional(g.lastMs)},
                          {"last_ok_ms", optional(g.lastOkMs)},
                          {"count", optional(g.count)},
                          {"rain_mm", g.rainMm},
                          {"rain_today_mm", optional(g.rainTodayMm)},
                          {"rain_last_hour_mm", optional(g.rainLastHourMm)},
                          {"intensity_mm_h", optional(g.intensityMmH)},
                          {"exchanges", g.exchanges}});
    J j{{"station", s.station},
        {"now_ms", s.nowMs},
        {"gauges", gauges},
        {"broker_connected", optional(s.brokerConnected)},
        {"spool_backlog", s.spoolBacklog},
        {"archive_bytes", optional(s.archiveBytes)},
        {"last_seq", s.lastSeq}};
    // Replaced, not thrown on: a station name that is not UTF-8 must not take the page down.
    return j.dump(-1, ' ', false, J::error_handler_t::replace);
}
