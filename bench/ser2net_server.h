// The real ser2net on the loopback: raw TCP accepters, each at a rate of its own (raw TCP
// cannot change the rate), and telnet(rfc2217) accepters whose rate the client sets. Each
// accepter has a device of its own: ser2net refuses a connection ("Port's device already in
// use") for a while after another accepter on the same device was left.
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

    struct Accepter {
        bool rfc2217 = false;
        int baud = 19200; // raw: the line's rate; RFC 2217: the rate until the client sets one
        std::string device;
        // ser2net's default: hold what comes from the device until it has been quiet a few
        // character times, to send it in one TCP segment.
        bool chardelay = true;
        int port = 0; // chosen by start()
    };

    // Writes the configuration into `dir` and starts `ser2net -n -d -c FILE`; true once every
    // accepter takes a connection. On false, error() says why.
    [[nodiscard]] bool start(const std::string& path, const std::string& dir,
                             std::vector<Accepter> accepters);
    void stop();

    // The port of the first accepter of that kind at `baud`, 0 when there is none.
    [[nodiscard]] int port(bool rfc2217, int baud, bool chardelay = true) const;
    [[nodiscard]] const std::string& error() const { return m_error; }

private:
    [[nodiscard]] bool listening(int port) const;

    pid_t m_pid = -1;
    std::vector<Accepter> m_accepters;
    std::string m_log;
    std::string m_error;
};
