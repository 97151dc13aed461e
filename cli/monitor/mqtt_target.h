// Where the monitor publishes: mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://…, and the topics
// under it. The password never comes in the address, where `ps` would show it.
#pragma once

#include <string>
#include <string_view>
#include <variant>

struct MqttTarget {
    bool tls = false;
    std::string user; // empty: no user name
    std::string host;
    int port = 0;
    std::string prefix; // one or more topic levels, no wildcards

    // PREFIX/STATION/ADDRESS/reading
    [[nodiscard]] std::string readingTopic(const std::string& station, int address) const;
    // PREFIX/STATION/status, retained: "online", or "offline" as the last will.
    [[nodiscard]] std::string statusTopic(const std::string& station) const;
};

// The target, or the reason the address is refused ("… : no topic prefix after the host").
[[nodiscard]] std::variant<MqttTarget, std::string> parseMqttTarget(std::string_view url);
// Empty when name can stand as one topic level; otherwise why not.
[[nodiscard]] std::string topicLevelProblem(std::string_view name);
