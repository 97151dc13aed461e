// Device servers that do not behave, for the command line's tests: each listens on a free
// loopback port and serves its connections on a thread of its own, so that a flood goes on
// while the test's event loop waits for the program. POSIX only.
#pragma once

#include <QtGlobal>

#include <atomic>
#include <string>
#include <thread>

// For HostileServer's Negotiate: serial bytes sent with the first answer (before the
// settings are answered), and as the reply to the first serial bytes the client sends once
// they are; the connection is closed once they are answered, when asked.
struct HostileScript {
    std::string during;
    std::string after;
    bool closeAfter = false;
};

class HostileServer {
public:
    enum class Mode {
        // Zeros without pause from the first byte on, whatever the client says.
        Flood,
        // A normal RFC 2217 negotiation (every option and setting agreed as asked), then
        // zeros without pause.
        NegotiateThenFlood,
        // RFC 2217 agreed as asked, every byte sent in a segment of its own (telnet commands
        // and doubled 0xFF split across reads); the serial data goes to and from ptyFd.
        SplitRelay,
        // RFC 2217 agreed, but a rate of 19200 is answered 9600 (the port stays at 9600);
        // every other setting is taken as asked. No gauge behind it.
        RefuseRate19200,
        // RFC 2217 agreed as asked, then what the script below says; nothing else.
        Negotiate,
        // RFC 2217 agreed, but no setting is ever answered.
        SilentSettings,
        // Raw: the script's after bytes as the reply to the client's first bytes.
        RawReply,
    };
    using Script = HostileScript;
    // ptyFd: the gauge's side for SplitRelay (the server does not close it).
    explicit HostileServer(Mode mode, int ptyFd = -1, Script script = {});
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    [[nodiscard]] quint16 port() const { return m_port; }
    // Bytes sent to clients so far: a flood that did not flow proves nothing.
    [[nodiscard]] quint64 sent() const { return m_sent.load(); }

private:
    void run();
    void serve(int client);
    bool sendAll(int client, const char* data, std::size_t size);

    Mode m_mode;
    Script m_script;
    int m_pty;
    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_sent{0};
    std::thread m_thread;
};
