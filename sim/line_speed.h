// The rate a master set on a serial line or pseudo-terminal, in baud; -1 when unknown.
#pragma once

namespace sim {
int lineSpeed(int fd);
}
