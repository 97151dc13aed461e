// Linux keeps any rate in termios2, also those without a B constant (14400): the exact
// number is read there. Kept apart because the kernel's termios2 header cannot share a
// translation unit with <termios.h>.
#include "sim/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace sim {
int lineSpeed(int fd) {
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0)
        return -1;
    return static_cast<int>(attributes.c_ospeed);
}
} // namespace sim
