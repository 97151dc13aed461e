// Where the station's page listens: HOST:PORT, an IPv6 host in brackets. The page shows the
// station to whoever reaches it, so it stays on the loopback unless a token guards it.
#pragma once

#include <optional>
#include <string>
#include <variant>

struct HttpAddress {
    std::string host; // without brackets
    int port = 0;     // 1 to 65535; 0 only where the caller asks for any free port
};

// The address, or why not (English).
[[nodiscard]] std::variant<HttpAddress, std::string> parseHttpAddress(const std::string& text);
// 127.0.0.0/8, ::1 and localhost.
[[nodiscard]] bool isLoopback(const std::string& host);
