// A blocking TCP client socket with deadlines, for the lines that reach a serial device
// server: POSIX sockets, or Winsock on Windows. Every wait ends at its deadline or at a stop
// signal (cli/interrupt.h), so that a server that does not answer never holds the program.
#pragma once

#include "cli/line/line_clock.h"
#include "core/network/network_failure.h"
#include "core/protocol/bytes.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Why a connection could not be made or was lost; detail holds the system's words.
struct NetFailure {
    using Kind = NetworkFailure;
    Kind kind = Kind::Failed;
    std::string detail;
};

class TcpSocket {
public:
    TcpSocket() = default;
    ~TcpSocket() { close(); }
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Resolves host and connects to the first of its addresses that takes the connection,
    // all by the deadline. nullopt once connected.
    [[nodiscard]] std::optional<NetFailure> connect(const std::string& host, std::uint16_t port,
                                                    LineClock::time_point deadline);
    void close();
    [[nodiscard]] bool isOpen() const { return m_handle != kNoHandle; }

    enum class Io { Done, TimedOut, Interrupted, Lost };
    // Every byte out by the deadline.
    [[nodiscard]] Io send(const Bytes& bytes, LineClock::time_point deadline);
    // Appends what arrives, at most atMost bytes: Done at the first bytes, TimedOut at the
    // deadline with none. Lost when the server closed the connection or it failed
    // (lostBecause() says which).
    [[nodiscard]] Io receive(Bytes& into, LineClock::time_point deadline,
                             std::size_t atMost = kReceiveChunk);
    // How many bytes have come and wait to be received now (0 when unknown).
    [[nodiscard]] std::size_t available() const;

    static constexpr std::size_t kReceiveChunk = 1024;
    [[nodiscard]] const NetFailure& lostBecause() const { return m_lost; }

private:
    static constexpr std::intptr_t kNoHandle = -1;
    std::intptr_t m_handle = kNoHandle; // an fd, or a Winsock SOCKET
    NetFailure m_lost;
};
