// How long a connection to a serial device server may take before it counts as failed.
#pragma once

// A device server on the LAN answers in milliseconds, one behind a VPN in well under a
// second; zr4620d --connect-timeout sets another bound, within the range below.
inline constexpr int kConnectTimeoutMs = 3000;
inline constexpr int kMinConnectTimeoutMs = 100;
inline constexpr int kMaxConnectTimeoutMs = 60000;
