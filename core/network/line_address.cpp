#include "core/network/line_address.h"

#include <algorithm>
#include <cctype>
#include <vector>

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

// The reason text is not an address, as an English text with %1, %2 for its pieces (empty
// when it is one); fills out when it is one.
struct Reason {
    const char* text = nullptr;
    std::vector<std::string> args;
};

Reason examine(std::string_view text, LineAddress& out) {
    const SchemeName* scheme = schemeOf(text);
    if (!scheme)
        return {ZR_LINE_ADDRESS_TEXT("not tcp://HOST:PORT or rfc2217://HOST:PORT"), {}};
    const std::string prefix(scheme->prefix);
    const Reason noPort{ZR_LINE_ADDRESS_TEXT("no port; expected %1HOST:PORT"), {prefix}};
    std::string_view rest = text.substr(scheme->prefix.size());
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos)
            return {ZR_LINE_ADDRESS_TEXT("an IPv6 address without its closing ]; expected "
                                         "%1HOST:PORT"),
                    {prefix}};
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
                return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
            }))
            return {ZR_LINE_ADDRESS_TEXT("not an IPv6 address in the brackets; expected "
                                         "%1HOST:PORT"),
                    {prefix}};
        if (rest.empty() || rest.front() != ':')
            return noPort;
        rest = rest.substr(1);
    } else {
        const auto colon = rest.find(':');
        if (colon == std::string_view::npos)
            return noPort;
        if (rest.find(':', colon + 1) != std::string_view::npos)
            return {ZR_LINE_ADDRESS_TEXT("an IPv6 address goes in brackets: %1[ADDRESS]:PORT"),
                    {prefix}};
        host = rest.substr(0, colon);
        rest = rest.substr(colon + 1);
        if (host.empty())
            return {ZR_LINE_ADDRESS_TEXT("no host; expected %1HOST:PORT"), {prefix}};
        if (!std::all_of(host.begin(), host.end(), hostCharacter))
            return {ZR_LINE_ADDRESS_TEXT("not a host name or address: \"%1\""),
                    {std::string(host)}};
    }
    const Reason badPort{ZR_LINE_ADDRESS_TEXT("the port must be a number from 1 to 65535, not "
                                              "\"%1\""),
                         {std::string(rest)}};
    if (rest.empty())
        return noPort;
    if (rest.size() > 5 || !std::all_of(rest.begin(), rest.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return badPort;
    const int port = std::stoi(std::string(rest));
    if (port < 1 || port > 65535)
        return badPort;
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
    if (examine(text, address).text)
        return std::nullopt;
    return address;
}

std::string lineAddressProblem(std::string_view text, const TextTranslation& translate) {
    LineAddress unused;
    const Reason reason = examine(text, unused);
    if (!reason.text)
        return {};
    const auto words = [&translate](const char* english) {
        return translate ? translate(english) : std::string(english);
    };
    return fillTextArguments(
        words(ZR_LINE_ADDRESS_TEXT("%1: %2")),
        {std::string(text), fillTextArguments(words(reason.text), reason.args)});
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
