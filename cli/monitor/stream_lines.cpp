#include "cli/monitor/stream_lines.h"

#include "cli/output/translate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

StreamLines::StreamLines(int fd, int stopFd, std::chrono::milliseconds deadline)
    : m_fd(fd), m_stopFd(stopFd), m_deadline(deadline) {}

bool StreamLines::write(const std::string& line) {
    const std::string text = line + '\n';
    // A line cut short by the deadline is finished before any other, so that the reader never
    // sees a torn line; when it is the one offered again, what is out already is not repeated.
    if (m_done > 0 && text != m_text) {
        if (!writePending())
            return false;
    }
    if (m_done == 0)
        m_text = text;
    return writePending();
}

#ifdef _WIN32
// A console or a pipe on Windows: no poll() for either; the write is a plain blocking one.
bool StreamLines::writePending() {
    while (m_done < m_text.size()) {
        const int n =
            ::_write(m_fd, m_text.data() + m_done, static_cast<unsigned>(m_text.size() - m_done));
        if (n <= 0) {
            m_error = std::strerror(errno);
            return false;
        }
        m_done += static_cast<std::size_t>(n);
    }
    m_done = 0;
    m_text.clear();
    return true;
}
#else
bool StreamLines::writePending() {
    using Clock = std::chrono::steady_clock;
    // While stalled, a line is offered without waiting: the round goes on at once.
    const auto until = Clock::now() + (m_stalled ? std::chrono::milliseconds(0) : m_deadline);
    while (m_done < m_text.size()) {
        pollfd fds[2] = {{m_fd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        const int ready =
            ::poll(fds, m_stopFd >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(0, left)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            m_error = std::strerror(errno);
            return false;
        }
        const bool writable = fds[0].revents & (POLLOUT | POLLERR | POLLHUP);
        if (!writable && (fds[1].revents & POLLIN)) {
            m_error = tr("stopped while the reader took nothing");
            return false;
        }
        if (!writable) {
            m_stalled = true;
            m_error =
                tr("the reader has taken nothing for %1 ms", {std::to_string(m_deadline.count())});
            return false;
        }
        // A writable pipe has room for PIPE_BUF bytes at least: a write of no more does not
        // block (a regular file or a terminal never holds a write for long).
        const std::size_t chunk = std::min<std::size_t>(m_text.size() - m_done, PIPE_BUF);
        const ssize_t n = ::write(m_fd, m_text.data() + m_done, chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            m_error = std::strerror(errno);
            return false;
        }
        m_done += static_cast<std::size_t>(n);
        m_stalled = false;
    }
    m_done = 0;
    m_text.clear();
    return true;
}
#endif
