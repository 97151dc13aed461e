#include "cli/line/network_text.h"

namespace {
std::string withDetail(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : text + " (" + detail + ")";
}

std::string rawAlternative(const LineAddress& address) {
    LineAddress raw = address;
    raw.scheme = LineAddress::Scheme::Raw;
    return lineAddressText(raw);
}
} // namespace

std::string connectFailureText(const LineAddress& address, const NetFailure& failure,
                               int connectTimeoutMs) {
    const std::string server = serverText(address);
    const std::string port = std::to_string(address.port);
    switch (failure.kind) {
    case NetFailure::Kind::Unresolved:
        return withDetail("the host name " + address.host + " cannot be resolved", failure.detail);
    case NetFailure::Kind::ResolveTimedOut:
        return "the host name " + address.host + " was not resolved within " +
               std::to_string(connectTimeoutMs) + " ms (no name server answered; see " +
               "--connect-timeout)";
    case NetFailure::Kind::Refused:
        return "the connection was refused: nothing listens on port " + port + " at " +
               address.host;
    case NetFailure::Kind::Unreachable:
        return withDetail(server + " cannot be reached", failure.detail);
    case NetFailure::Kind::ConnectTimedOut:
        return server + " did not take the connection within " + std::to_string(connectTimeoutMs) +
               " ms (a server that is off, or a firewall on the way; see --connect-timeout)";
    case NetFailure::Kind::Closed:
        return withDetail(server + " closed the connection at once", failure.detail);
    case NetFailure::Kind::Interrupted:
        return "interrupted while connecting to " + server;
    case NetFailure::Kind::Failed:
        break;
    }
    return withDetail("the connection to " + server + " failed", failure.detail);
}

std::string connectionLostText(const LineAddress& address, const NetFailure& failure) {
    const std::string server = serverText(address);
    switch (failure.kind) {
    case NetFailure::Kind::Closed:
        return withDetail("the server " + server + " closed the connection", failure.detail);
    case NetFailure::Kind::ConnectTimedOut:
        return "the connection to " + server + " is dead: the server stopped answering";
    default:
        break;
    }
    return withDetail("the connection to " + server + " failed", failure.detail);
}

std::string comPortRefusedText(const LineAddress& address) {
    return serverText(address) + " does not take RFC 2217 (it refused COM-PORT-OPTION); for a " +
           "port in raw mode give " + rawAlternative(address);
}

std::string negotiationSilentText(const LineAddress& address, int waitedMs) {
    return serverText(address) + " did not answer the telnet negotiation of RFC 2217 within " +
           std::to_string(waitedMs) + " ms; for a port in raw mode give " + rawAlternative(address);
}

std::string settingsNotTakenText(const LineAddress& address, std::uint32_t baud,
                                 const std::string& answered, int waitedMs) {
    const std::string asked = std::to_string(baud) + " baud 8N1";
    if (answered.empty())
        return serverText(address) + " did not confirm " + asked + " within " +
               std::to_string(waitedMs) + " ms";
    return serverText(address) + " did not take " + asked + " (it answered " + answered + ")";
}
