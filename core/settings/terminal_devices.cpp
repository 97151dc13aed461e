#include "core/settings/terminal_devices.h"

bool isTerminalStandIn(unsigned major, unsigned minor) {
    constexpr unsigned kTtyAuxMajor = 5;
    constexpr unsigned kLastStandIn = 2;
    return major == kTtyAuxMajor && minor <= kLastStandIn;
}
