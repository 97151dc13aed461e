// The monitor's lines to a stream (stdout), with a deadline: a reader that stops reading
// (a pipe into a stalled mosquitto_pub -l) stops this output, never the readings or the
// stop. A line not taken is not delivered (write() false): it waits in the spool and goes
// again once the reader takes bytes again, and the bytes of it already out are not sent twice.
#pragma once

#include "cli/monitor/station_monitor.h"

#include <chrono>
#include <string>

class StreamLines : public LineSink {
public:
    // How long a line may wait for a reader that takes nothing before the output counts as
    // stalled. While stalled, a line is offered without waiting.
    static constexpr std::chrono::milliseconds kDeadline{1000};

    // fd: where the lines go; stopFd (-1: none) becomes readable when the run is to stop, and
    // ends any wait at once.
    StreamLines(int fd, int stopFd, std::chrono::milliseconds deadline = kDeadline);
    bool write(const std::string& line) override;
    std::string lastError() const override { return m_error; }
    // The reader took nothing within the deadline, and has taken nothing since.
    bool stalled() const { return m_stalled; }

private:
    // Writes m_text from m_done on; false when the deadline (or the stop) came first.
    bool writePending();

    int m_fd;
    int m_stopFd;
    std::chrono::milliseconds m_deadline;
    std::string m_text;     // the line being written, with its newline
    std::size_t m_done = 0; // its bytes already out
    bool m_stalled = false;
    std::string m_error;
};
