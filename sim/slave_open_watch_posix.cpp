// Other POSIX systems: no notice of an open on a device node; the line looks on a timer.
#include "sim/slave_open_watch.h"

namespace sim {

SlaveOpenWatch::~SlaveOpenWatch() = default;

bool SlaveOpenWatch::watch(const std::string&) {
    return false;
}

void SlaveOpenWatch::drain() {}

} // namespace sim
