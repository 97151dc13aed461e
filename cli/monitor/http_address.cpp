#include "cli/monitor/http_address.h"

#include "cli/output/translate.h"

#include <charconv>

std::variant<HttpAddress, std::string> parseHttpAddress(const std::string& text) {
    HttpAddress a;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return std::string(N_("an IPv6 address is [ADDRESS]:PORT"));
        a.host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon)
            return std::string(N_("HOST:PORT, an IPv6 host in brackets"));
        a.host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (a.host.empty())
        return std::string(N_("no host before the port"));
    int n = -1;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (error != std::errc() || end != port.data() + port.size() || n < 1 || n > 65535)
        return std::string(N_("the port is 1 to 65535"));
    a.port = n;
    return a;
}

bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    // 127.0.0.0/8, four decimal parts.
    if (host.rfind("127.", 0) != 0)
        return false;
    int parts = 0;
    std::size_t from = 0;
    while (from <= host.size()) {
        const auto dot = std::min(host.find('.', from), host.size());
        int v = -1;
        const auto [end, error] = std::from_chars(host.data() + from, host.data() + dot, v);
        if (error != std::errc() || end != host.data() + dot || v < 0 || v > 255)
            return false;
        ++parts;
        from = dot + 1;
    }
    return parts == 4;
}
