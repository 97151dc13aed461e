// Reads a terminal's exact output rate on Linux; kept apart because the kernel's termios2
// header cannot share a translation unit with <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

int ptyPeerLinuxLineSpeed(int fd) {
    struct termios2 attributes {};
    if (ioctl(fd, TCGETS2, &attributes) != 0)
        return -1;
    return static_cast<int>(attributes.c_ospeed);
}
