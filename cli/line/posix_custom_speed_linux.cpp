// Linux takes any rate through termios2 with BOTHER.
#include <asm/termbits.h>
#include <sys/ioctl.h>

bool setCustomLineSpeed(int fd, int baud) {
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0)
        return false;
    attributes.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    attributes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    attributes.c_ispeed = static_cast<speed_t>(baud);
    attributes.c_ospeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &attributes) == 0;
}
