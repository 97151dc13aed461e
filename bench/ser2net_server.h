// The real ser2net on the loopback in front of one pseudo-terminal: raw TCP accepters, each
// at a rate of its own (raw TCP cannot change the rate), and one telnet(rfc2217) accepter
// whose rate the client sets.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class Ser2netServer {
public:
    Ser2netServer() = default;
    Ser2netServer(const Ser2netServer&) = delete;
    Ser2netServer& operator=(const Ser2netServer&) = delete;
    ~Ser2netServer();

    // The installed ser2net's path, or "" when there is none.
    static std::string program();

    // Writes the configuration into `dir` and starts `ser2net -n -d -c FILE`; true once every
    // accepter takes a connection. On false, error() says why.
    [[nodiscard]] bool start(const std::string& path, const std::string& dir,
                             const std::string& device, const std::vector<int>& rawBauds);
    void stop();

    // The raw accepter at `baud`, 0 when there is none.
    [[nodiscard]] int rawPort(int baud) const;
    [[nodiscard]] int rfc2217Port() const { return m_rfc2217Port; }
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    [[nodiscard]] bool listening(int port) const;

    pid_t m_pid = -1;
    std::vector<int> m_rawBauds;
    std::vector<int> m_rawPorts;
    int m_rfc2217Port = 0;
    std::string m_log;
    std::string m_error;
};
