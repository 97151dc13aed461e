#include "core/network/line_address.h"

#include <algorithm>
#include <cctype>

namespace {

struct SchemeName {
    std::string_view prefix;
    LineAddress::Scheme scheme;
};
constexpr SchemeName kSchemes[] = {
    {"tcp://", LineAddress::Scheme::Raw},
    {"rfc2217://", LineAddress::Scheme::Rfc2217},
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

const SchemeName* schemeOf(std::string_view text) {
    for (const SchemeName& s : kSchemes)
        if (startsWithNoCase(text, s.prefix))
            return &s;
    return nullptr;
}

bool hostCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '.' || c == '_';
}

// The reason text is not an address, or empty; fills out when it is one.
std::string examine(std::string_view text, LineAddress& out) {
    const SchemeName* scheme = schemeOf(text);
    if (!scheme)
        return "not tcp://HOST:PORT or rfc2217://HOST:PORT";
    const std::string example = std::string(scheme->prefix) + "HOST:PORT";
    std::string_view rest = text.substr(scheme->prefix.size());
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return "an IPv6 address without its closing ]; expected " + example;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return "not an IPv6 address in the brackets; expected " + example;
        if (rest.empty() || rest.front() != ':')
            return "no port; expected " + example;
        rest = rest.substr(1);
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos)
            return "no port; expected " + example;
        if (rest.find(':', colon + 1) != std::string_view::npos)
            return std::string("an IPv6 address goes in brackets: ")
                .append(scheme->prefix)
                .append("[ADDRESS]:PORT");
        host = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
        if (host.empty())
            return "no host; expected " + example;
        if (!std::all_of(host.begin(), host.end(), hostCharacter))
            return "not a host name or address: \"" + std::string(host) + "\"";
    }
    if (rest.empty())
        return "no port; expected " + example;
    if (rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return "the port must be a number from 1 to 65535, not \"" + std::string(rest) + "\"";
    const int port = std::stoi(std::string(rest));
    if (port < 1 || port > 65535)
        return "the port must be a number from 1 to 65535, not \"" + std::string(rest) + "\"";
    out.scheme = scheme->scheme;
    out.host = std::string(host);
    out.port = static_cast<std::uint16_t>(port);
    return {};
}

} // namespace

bool looksLikeLineAddress(std::string_view text) {
    return schemeOf(text) != nullptr;
}

std::optional<LineAddress> parseLineAddress(std::string_view text) {
    LineAddress address;
    if (!examine(text, address).empty())
        return std::nullopt;
    return address;
}

std::string lineAddressProblem(std::string_view text) {
    LineAddress unused;
    const std::string problem = examine(text, unused);
    return problem.empty() ? problem : std::string(text) + ": " + problem;
}

std::string serverText(const LineAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    std::string text;
    text.append(v6 ? "[" : "").append(address.host).append(v6 ? "]" : "");
    return text.append(":").append(std::to_string(address.port));
}

std::string lineAddressText(const LineAddress& address) {
    std::string text = address.scheme == LineAddress::Scheme::Raw ? "tcp://" : "rfc2217://";
    return text.append(serverText(address));
}
