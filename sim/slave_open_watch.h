// Notice of a process opening the slave side of the simulator's pseudo-terminal: while no
// master holds the line, the poll waits on this instead of looking again on a timer.
#pragma once

#include <string>

namespace sim {

class SlaveOpenWatch {
public:
    SlaveOpenWatch() = default;
    ~SlaveOpenWatch();
    SlaveOpenWatch(const SlaveOpenWatch&) = delete;
    SlaveOpenWatch& operator=(const SlaveOpenWatch&) = delete;

    // False where the system gives no such notice; the line then looks on a timer.
    bool watch(const std::string& slavePath);
    // Readable after an open since the last drain(); -1 when nothing is watched.
    int fd() const { return m_fd; }
    void drain();

private:
    int m_fd = -1;
};

} // namespace sim
