// The BSDs and macOS take the rate itself as speed_t.
#include <termios.h>

bool setCustomLineSpeed(int fd, int baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0 || cfsetspeed(&tio, static_cast<speed_t>(baud)) != 0)
        return false;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}
