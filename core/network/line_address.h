// A serial line reached over the network, as the operator writes it: tcp://HOST:PORT for a
// device server in raw mode (the rate is the server's), rfc2217://HOST:PORT for one that takes
// the line's settings over telnet (RFC 2217). The shell program's --port, the window's --map
// and the COMn links that hold such a mapping all read it here.
#pragma once

#include "core/text/text_arguments.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct LineAddress {
    enum class Scheme { Raw, Rfc2217 };
    Scheme scheme = Scheme::Raw;
    std::string host; // a name, an IPv4 address, or an IPv6 address without its brackets
    std::uint16_t port = 0;
    friend bool operator==(const LineAddress&, const LineAddress&) = default;
};

// Whether text starts like a network line ("tcp://", "rfc2217://", any case): the caller then
// refuses it with lineAddressProblem() rather than opening it as a device path.
[[nodiscard]] bool looksLikeLineAddress(std::string_view text);

// nullopt for anything that is not a complete address: no host, no port, port 0 or above
// 65535, text after the port, an unbracketed IPv6 address, blanks.
[[nodiscard]] std::optional<LineAddress> parseLineAddress(std::string_view text);

// Marks an English text of the refusals below for the shell program's catalogue; the core
// keeps the English.
#define ZR_LINE_ADDRESS_TEXT(text) text

// What is wrong with text, for one line of refusal ("tcp://host: no port; expected
// tcp://HOST:PORT"); empty when it parses. translate puts the texts in the reader's language;
// English when not given.
[[nodiscard]] std::string lineAddressProblem(std::string_view text,
                                             const TextTranslation& translate = {});

// The address as it is written back: the scheme, the host (IPv6 in brackets), the port.
[[nodiscard]] std::string lineAddressText(const LineAddress& address);
// "HOST:PORT" (IPv6 in brackets), as messages name the server.
[[nodiscard]] std::string serverText(const LineAddress& address);
