// Programs run as a user runs them, timed from start to exit, every wait bounded.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace child {

struct Finished {
    int status = -1; // the exit status; -1 when it was killed or did not start
    std::string out; // everything it wrote to stdout
    std::string err; // everything it wrote to stderr
    double ms = 0;   // from just before the fork to its exit
    bool timedOut = false;
};

// Runs argv[0] (a path, or a name looked up in PATH) to its end; killed after limit.
Finished run(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// SIGTERM, then SIGKILL when pid has not ended within grace; reaped either way. Nothing for
// a pid of 0 or less.
void terminate(pid_t pid, std::chrono::milliseconds grace);

// A program that stays up while others run against it, such as the simulated gauge.
class Background {
public:
    Background() = default;
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    ~Background();

    // Starts it and returns the first line of its stdout, or "" when none came within limit.
    std::string start(const std::vector<std::string>& argv, std::chrono::milliseconds limit);
    // Starts a program that prints nothing to wait for; its output goes to /dev/null.
    [[nodiscard]] bool launch(const std::vector<std::string>& argv);
    // SIGTERM, then SIGKILL when it has not ended within a second.
    void stop();
    void swap(Background& other) noexcept;

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// The full path of a program found in PATH, or "".
std::string findInPath(const std::string& name);

} // namespace child
