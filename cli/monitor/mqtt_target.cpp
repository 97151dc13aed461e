#include "cli/monitor/mqtt_target.h"
#include "cli/output/translate.h"

#include <charconv>
#include <utility>

namespace {

constexpr int kMqttPort = 1883;
constexpr int kMqttsPort = 8883;
// The highest gauge address: its reading topic is the longest.
constexpr int kHighestAddress = 247;

// The code point of the UTF-8 sequence at text[at], and its length; length 0 when it is not
// well-formed (a stray continuation byte, a cut sequence, an overlong form, a surrogate).
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char first = b(0);
    if (first < 0x80)
        return {first, 1};
    std::size_t length = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, c = first & 0x1F, lowest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, c = first & 0x0F, lowest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, c = first & 0x07, lowest = 0x10000;
    } else {
        return {0, 0};
    }
    if (at + length > text.size())
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((b(i) & 0xC0) != 0x80)
            return {0, 0};
        c = (c << 6) | (b(i) & 0x3F);
    }
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return {0, 0};
    return {c, length};
}

} // namespace

std::string MqttTarget::readingTopic(const std::string& station, int address) const {
    return prefix + "/" + station + "/" + std::to_string(address) + "/reading";
}

std::string MqttTarget::statusTopic(const std::string& station) const {
    return prefix + "/" + station + "/status";
}

std::string topicLevelProblem(std::string_view name) {
    if (name.empty())
        return tr("an empty topic level");
    for (const char c : name) {
        if (c == '/' || c == '+' || c == '#')
            return tr("'%1' cannot stand in a topic level", {std::string(1, c)});
        if (c == '\0')
            return tr("a NUL cannot stand in a topic");
    }
    return {};
}

std::string topicTextProblem(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto [c, length] = decodeUtf8(text, at);
        if (length == 0)
            return tr("not UTF-8 at byte %1 (a topic is UTF-8)", {std::to_string(at + 1)});
        if (c == 0)
            return tr("a NUL cannot stand in a topic");
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return tr("a control character at byte %1 cannot stand in a topic",
                      {std::to_string(at + 1)});
        if ((c & 0xFFFE) == 0xFFFE || (c >= 0xFDD0 && c <= 0xFDEF))
            return tr("a non-character at byte %1 cannot stand in a topic",
                      {std::to_string(at + 1)});
        at += length;
    }
    return {};
}

std::string mqttUseProblem(const MqttTarget& target, std::string_view station,
                           const MqttExtras& extras) {
    if (const std::string problem = topicTextProblem(station); !problem.empty())
        return tr("--station: %1", {problem});
    if (const std::string problem = topicLevelProblem(station); !problem.empty())
        return tr("--station %1: %2 (it is a topic level)", {std::string(station), problem});
    const std::string longest = target.readingTopic(std::string(station), kHighestAddress);
    if (longest.size() > kMaxTopicBytes)
        return tr("--station: a name of %1 bytes makes topics of up to %2 bytes; MQTT carries "
                  "at most %3",
                  {std::to_string(station.size()), std::to_string(longest.size()),
                   std::to_string(kMaxTopicBytes)});
    if (target.user.empty() && extras.passwordFromFile)
        return tr("--mqtt-password-file: the address names no user to go with it "
                  "(mqtt://USER@HOST/PREFIX)");
    if (target.user.empty() && extras.passwordFromEnvironment)
        return tr("ZR4620D_MQTT_PASSWORD is set, but the --mqtt address names no user to go with "
                  "it (mqtt://USER@HOST/PREFIX)");
    if (!target.tls && extras.caFile)
        return tr("--mqtt-cafile: only an mqtts:// address uses an authority");
    return {};
}

std::variant<MqttTarget, std::string> parseMqttTarget(std::string_view url) {
    MqttTarget target;
    std::string_view rest;
    if (url.substr(0, 7) == "mqtt://") {
        rest = url.substr(7);
    } else if (url.substr(0, 8) == "mqtts://") {
        target.tls = true;
        rest = url.substr(8);
    } else {
        return tr("the address begins mqtt:// or mqtts://");
    }
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos || slash + 1 >= rest.size())
        return tr("no topic prefix after the host (mqtt://HOST/PREFIX)");
    std::string_view authority = rest.substr(0, slash);
    std::string_view prefix = rest.substr(slash + 1);

    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view user = authority.substr(0, at);
        if (user.find(':') != std::string_view::npos)
            return tr("no password in the address: give it in ZR4620D_MQTT_PASSWORD "
                      "or --mqtt-password-file");
        if (user.empty())
            return tr("an empty user name before '@'");
        target.user = std::string(user);
        authority = authority.substr(at + 1);
    }

    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return tr("an IPv6 address without its closing ']'");
        target.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return tr("only ':PORT' may follow ']'");
        port = after.empty() ? after : after.substr(1);
        if (!after.empty() && port.empty())
            return tr("no port after ':'");
    } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        target.host = std::string(authority.substr(0, colon));
        port = authority.substr(colon + 1);
        if (port.empty())
            return tr("no port after ':'");
    } else {
        target.host = std::string(authority);
    }
    if (target.host.empty())
        return tr("no host name");

    target.port = target.tls ? kMqttsPort : kMqttPort;
    if (!port.empty()) {
        int value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535)
            return tr("port %1: a port is 1 to 65535", {std::string(port)});
        target.port = value;
    }

    if (prefix.back() == '/')
        prefix.remove_suffix(1);
    std::size_t from = 0;
    while (true) {
        const std::size_t to = prefix.find('/', from);
        const std::string_view level = prefix.substr(from, to - from);
        if (const std::string problem = topicLevelProblem(level); !problem.empty())
            return tr("topic prefix %1: %2", {std::string(prefix), problem});
        if (to == std::string_view::npos)
            break;
        from = to + 1;
    }
    if (const std::string problem = topicTextProblem(prefix); !problem.empty())
        return tr("topic prefix: %1", {problem});
    target.prefix = std::string(prefix);
    return target;
}
