// Linux: inotify reports every open of a device node, a pty's slave side included, once the
// open has completed, so the master's hang-up is already gone when the poll wakes.
#include "sim/slave_open_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace sim {

SlaveOpenWatch::~SlaveOpenWatch() {
    if (m_fd >= 0)
        close(m_fd);
}

bool SlaveOpenWatch::watch(const std::string& slavePath) {
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return false;
    if (inotify_add_watch(m_fd, slavePath.c_str(), IN_OPEN) < 0) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void SlaveOpenWatch::drain() {
    // The events only say "look now"; what they hold does not matter.
    alignas(inotify_event) char events[1024];
    while (m_fd >= 0 && read(m_fd, events, sizeof events) > 0) {
    }
}

} // namespace sim
