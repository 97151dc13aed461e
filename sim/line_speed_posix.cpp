// Other POSIX systems: speed_t is the rate itself on the BSDs and macOS.
#include "sim/line_speed.h"

#include <termios.h>

namespace sim {
int lineSpeed(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return -1;
    return static_cast<int>(cfgetospeed(&tio));
}
} // namespace sim
