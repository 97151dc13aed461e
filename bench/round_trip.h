// One read's round trip without the shell program: a one-register data query written and
// its 7-byte reply read back, over the simulator's pty itself, through a raw TCP accepter,
// or through an RFC 2217 accepter (telnet, the rate set first). Shows what the transport
// costs before any program's own work.
#pragma once

#include <string>
#include <vector>

namespace roundtrip {

struct Samples {
    std::vector<double> ms; // write of the request to the last reply byte read
    std::string failure;    // why the series stopped, "" when it ran whole
};

// `count` reads of register 0 at `address`, after a few to warm up.
Samples overPty(const std::string& device, int address, int count);
Samples overTcp(int port, int address, int count);
Samples overRfc2217(int port, int baud, int address, int count);

} // namespace roundtrip
