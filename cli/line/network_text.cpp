#include "cli/line/network_text.h"

#include "cli/output/translate.h"

namespace {
// The system's detail in brackets after a sentence, when it gave one.
std::string withDetail(const std::string& text, const std::string& detail) {
    return detail.empty() ? text : tr("%1 (%2)", {text, detail});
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
    const std::string waited = std::to_string(connectTimeoutMs);
    switch (failure.kind) {
    case NetFailure::Kind::Unresolved:
        return withDetail(tr("the host name %1 cannot be resolved", {address.host}),
                          failure.detail);
    case NetFailure::Kind::ResolveTimedOut:
        return tr("the host name %1 was not resolved within %2 ms (no name server answered; see "
                  "--connect-timeout)",
                  {address.host, waited});
    case NetFailure::Kind::Refused:
        return tr("the connection was refused: nothing listens on port %1 at %2",
                  {std::to_string(address.port), address.host});
    case NetFailure::Kind::Unreachable:
        return withDetail(tr("%1 cannot be reached", {server}), failure.detail);
    case NetFailure::Kind::ConnectTimedOut:
        return tr("%1 did not take the connection within %2 ms (a server that is off, or a "
                  "firewall on the way; see --connect-timeout)",
                  {server, waited});
    case NetFailure::Kind::Closed:
        return withDetail(tr("%1 closed the connection at once", {server}), failure.detail);
    case NetFailure::Kind::Interrupted:
        return tr("interrupted while connecting to %1", {server});
    case NetFailure::Kind::Failed:
        break;
    }
    return withDetail(tr("the connection to %1 failed", {server}), failure.detail);
}

std::string connectionLostText(const LineAddress& address, const NetFailure& failure) {
    const std::string server = serverText(address);
    switch (failure.kind) {
    case NetFailure::Kind::Closed:
        // A server that ends while our request is still unread resets the connection
        // (ECONNRESET, then EPIPE) rather than closing it: the same event for the user, and
        // what the system calls it depends only on that timing.
        return tr("the server %1 closed the connection", {server});
    case NetFailure::Kind::ConnectTimedOut:
        return tr("the connection to %1 is dead: the server stopped answering", {server});
    default:
        break;
    }
    return withDetail(tr("the connection to %1 failed", {server}), failure.detail);
}

std::string comPortRefusedText(const LineAddress& address) {
    return tr("%1 does not take RFC 2217 (it refused COM-PORT-OPTION); for a port in raw mode "
              "give %2",
              {serverText(address), rawAlternative(address)});
}

std::string negotiationSilentText(const LineAddress& address, int waitedMs) {
    return tr("%1 did not answer the telnet negotiation of RFC 2217 within %2 ms; for a port in "
              "raw mode give %3",
              {serverText(address), std::to_string(waitedMs), rawAlternative(address)});
}

std::string settingsNotTakenText(const LineAddress& address, std::uint32_t baud,
                                 const std::string& answered, int waitedMs) {
    const std::string rate = std::to_string(baud);
    if (answered.empty())
        return tr("%1 did not confirm %2 baud 8N1 within %3 ms",
                  {serverText(address), rate, std::to_string(waitedMs)});
    return tr("%1 did not take %2 baud 8N1 (it answered %3)",
              {serverText(address), rate, answered});
}
