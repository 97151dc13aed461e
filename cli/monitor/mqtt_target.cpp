#include "cli/monitor/mqtt_target.h"
#include "cli/output/translate.h"

#include <charconv>

namespace {

constexpr int kMqttPort = 1883;
constexpr int kMqttsPort = 8883;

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
    target.prefix = std::string(prefix);
    return target;
}
