// The shell program's lines to a serial device server: tcp://HOST:PORT in raw mode (the
// bytes go through as they are, at the server's rate) and rfc2217://HOST:PORT (the rate and
// framing set over telnet's COM-PORT-OPTION, at the opening and at every setBaud). Both are
// SerialLines: open() takes the address text as its device.
#pragma once

#include "cli/line/serial_line.h"

#include <functional>
#include <memory>
#include <string>

struct NetworkLineConfig {
    // The bound of the connection, and of every wait for the server's answers to the line's
    // settings.
    int connectTimeoutMs = 3000;
    // Told once a connection that was up is lost (the server closed it, or it died), with a
    // sentence that names the server and why.
    std::function<void(const std::string&)> onLost;
    // For a command that sets each rate of --bauds itself (find, scan, batch): a rate the
    // server answers with another at the opening leaves the line open, and the command's own
    // setBaud says it is not taken; the connection and the negotiation still must succeed.
    bool opensAtARefusedRate = false;
};

[[nodiscard]] std::unique_ptr<SerialLine> makeTcpSerialLine(const NetworkLineConfig& config);
[[nodiscard]] std::unique_ptr<SerialLine> makeRfc2217SerialLine(const NetworkLineConfig& config);
