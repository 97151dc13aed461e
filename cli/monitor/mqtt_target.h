// Where the monitor publishes: mqtt://[USER@]HOST[:PORT]/PREFIX or mqtts://…, and the topics
// under it. The password never comes in the address, where `ps` would show it.
#pragma once

#include <cstddef>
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
// Empty when text is UTF-8 that MQTT carries in a topic (no NUL, no control characters, no
// non-characters); otherwise why not, with the byte where it goes wrong.
[[nodiscard]] std::string topicTextProblem(std::string_view text);

// MQTT carries a topic of at most this many bytes.
inline constexpr std::size_t kMaxTopicBytes = 65535;

// What the monitor is given besides the address, checked once at start: whether a password
// comes from ZR4620D_MQTT_PASSWORD or --mqtt-password-file, and whether --mqtt-cafile is.
struct MqttExtras {
    bool passwordFromEnvironment = false;
    bool passwordFromFile = false;
    bool caFile = false;
};
// Empty when the monitor can publish as station to target with extras: the station a topic
// level in UTF-8, every topic (the longest is the reading of address 247) within
// kMaxTopicBytes, no password without a user to go with it, no authority without TLS.
// Otherwise the whole line to say, naming the option at fault.
[[nodiscard]] std::string mqttUseProblem(const MqttTarget& target, std::string_view station,
                                         const MqttExtras& extras);
