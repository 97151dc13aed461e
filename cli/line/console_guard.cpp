#include "cli/line/console_guard.h"
#include "cli/output/translate.h"

#include "core/settings/terminal_devices.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#endif

std::string consoleRefusal(const std::string& device) {
#ifdef _WIN32
    (void)device;
    return {};
#else
    struct stat info {};
    // stat follows a COMn link to what it leads to, as the opening will.
    if (::stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode))
        return {};
#ifdef __linux__
    if (isTerminalStandIn(major(info.st_rdev), minor(info.st_rdev)))
        return tr("is not a serial device but a stand-in for this process's terminal");
#endif
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (isatty(fd) && ::fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) &&
            own.st_rdev == info.st_rdev)
            return tr("is the terminal this program runs in, not the gauge's line");
    }
    return {};
#endif
}
