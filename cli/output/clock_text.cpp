#include "cli/output/clock_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {
struct Now {
    std::tm local{};
    int millis = 0;
};

Now now() {
    const auto t = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    Now n;
    n.millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000);
#ifdef _WIN32
    localtime_s(&n.local, &seconds);
#else
    localtime_r(&seconds, &n.local);
#endif
    return n;
}
} // namespace

std::string isoLocalTime() {
    const Now n = now();
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &n.local);
    char zone[8];
    // %z gives +0800; readers want +08:00.
    std::strftime(zone, sizeof zone, "%z", &n.local);
    const std::string z = zone;
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03d%s", date, n.millis,
                  z.size() == 5 ? (z.substr(0, 3) + ":" + z.substr(3)).c_str() : "+00:00");
    return text;
}

std::string clockTime() {
    const Now n = now();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", n.local.tm_hour, n.local.tm_min,
                  n.local.tm_sec, n.millis);
    return text;
}
