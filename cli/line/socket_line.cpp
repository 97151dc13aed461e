#include "cli/line/socket_line.h"

#include "cli/line/network_text.h"

#include <chrono>

std::optional<LineOpenFailure> connectLineSocket(const std::string& device, int timeoutMs,
                                                 TcpSocket& socket, LineAddress& address) {
    LineOpenFailure failure;
    const std::optional<LineAddress> parsed = parseLineAddress(device);
    if (!parsed) {
        failure.reason = lineAddressProblem(device);
        return failure;
    }
    address = *parsed;
    const auto deadline = LineClock::now() + std::chrono::milliseconds(timeoutMs);
    if (const std::optional<NetFailure> refused =
            socket.connect(address.host, address.port, deadline)) {
        failure.reason = connectFailureText(address, *refused, timeoutMs);
        return failure;
    }
    return std::nullopt;
}

SerialLine::WriteResult writeResultOf(TcpSocket::Io io) {
    switch (io) {
    case TcpSocket::Io::Done:
        return SerialLine::WriteResult::Done;
    case TcpSocket::Io::TimedOut:
        return SerialLine::WriteResult::TimedOut;
    case TcpSocket::Io::Interrupted:
        return SerialLine::WriteResult::Interrupted;
    case TcpSocket::Io::Lost:
        break;
    }
    return SerialLine::WriteResult::Failed;
}
