#include "bench/sim_line.h"

#include <chrono>
#include <iostream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace simline {
namespace {

// Another program may hold the lock on a freshly made pty's path (a stale one of the same
// number); the CLI refuses such a line, so the bench asks for another.
bool lineFree(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

std::string start(child::Background& sim, const std::string& program,
                  std::vector<std::string> args) {
    args.insert(args.begin(), program);
    for (int attempt = 0; attempt < 4; ++attempt) {
        child::Background spare;
        const std::string path = spare.start(args, std::chrono::seconds(5));
        if (path.empty())
            return {};
        if (lineFree(path)) {
            // Hand the running simulator over: its pty stays as it is.
            sim.swap(spare);
            return path;
        }
        std::cerr << "bench: " << path << " is locked by another program; starting another "
                  << "simulator" << std::endl;
        // The locked one keeps its number until the next has a new one.
        sim.stop();
        sim.swap(spare);
    }
    return {};
}

} // namespace simline
