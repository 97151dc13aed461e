// The gauge's end of a pseudo-terminal: a thread on the master that answers data queries
// at once or floods the line with upload frames, stamping every reply it writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

class PtyGauge {
public:
    // One exchange as the gauge saw it: when the whole request had been read, the value
    // of the reply, and when write() returned with the reply's last byte.
    struct Reply {
        Clock::time_point requestRead;
        int value = 0;
        Clock::time_point written;
    };

    PtyGauge();
    ~PtyGauge();
    PtyGauge(const PtyGauge&) = delete;
    PtyGauge& operator=(const PtyGauge&) = delete;

    bool valid() const { return m_master >= 0 && m_slave >= 0; }
    const std::string& slavePath() const { return m_slavePath; }
    const std::string& error() const { return m_error; }

    // Answers every 8-byte request with a one-register reply (address and function code
    // echoed). Values count on across sessions and never repeat back to back, so each
    // reply changes what the window shows.
    void startAnswering();
    // Writes 11-byte upload frames back to back for as long as the line takes them.
    void startFlooding();
    // Ends the session. Returns the thread's own CPU seconds, so that callers can leave the
    // gauge out of the figures for the program under test; negative where unknown.
    double stop();

    // Valid after stop(): the replies of the last answering session, in order.
    const std::vector<Reply>& replies() const { return m_replies; }
    // Valid after stop(): bytes the last flooding session got into the line.
    std::uint64_t bytesWritten() const { return m_bytesWritten; }
    // Bytes that reached the slave side and that its reader has not taken yet.
    int unreadBySlave() const;

private:
    void answerLoop();
    void floodLoop();
    bool waitFor(short events);
    void recordThreadCpu();

    int m_master = -1;
    // Held open so that the master never reads EIO while nobody else has the slave open,
    // and opened first, before anyone takes the slave exclusively.
    int m_slave = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::string m_slavePath;
    std::string m_error;

    std::thread m_thread;
    // Polled between writes: a flood whose line never fills never gets to see the pipe.
    std::atomic<bool> m_stopping{false};
    std::vector<Reply> m_replies;
    std::uint64_t m_bytesWritten = 0;
    int m_nextValue = 1;
    double m_threadCpu = -1;
};
