// The station's live page, its JSON and its metrics over HTTP (cpp-httplib's accept loop and
// threads), on threads of its own so that a slow or hostile client never holds up a reading:
// read-only, bounded (each request's head read here, at most 16 kB within 3 s; one answer a
// connection, given 3 s to be taken), and behind a token when it listens beyond the loopback.
#pragma once

#include "cli/monitor/http_address.h"
#include "cli/monitor/station_status.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class StatusServer {
public:
    struct Settings {
        HttpAddress address;
        std::optional<std::string> token; // every request must carry it when set
        std::string archivePath;          // empty: no archive, no readings or totals
    };
    // Called from the server's threads: it must be safe to call while the monitor runs.
    using Snapshot = std::function<StationStatus()>;

    // Listening (port 0: any free one), or why not.
    static std::variant<std::unique_ptr<StatusServer>, std::string> start(Settings settings,
                                                                          Snapshot snapshot);
    ~StatusServer(); // stops listening and waits for the threads
    StatusServer(const StatusServer&) = delete;
    StatusServer& operator=(const StatusServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }

private:
    struct Impl;
    explicit StatusServer(std::unique_ptr<Impl> impl, int port);
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

// The rule for where the page may listen: the loopback always, elsewhere only with a token.
[[nodiscard]] std::optional<std::string> listenProblem(const HttpAddress& address, bool hasToken);
struct TokenFile {
    std::optional<std::string> token;
    std::string problem; // when there is no token
};
// The token from its file: its first line, at least 16 characters, from a regular file that
// group and others cannot read (a secret that others can read guards nothing).
[[nodiscard]] TokenFile readTokenFile(const std::string& path);
