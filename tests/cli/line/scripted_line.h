// A line that answers each write from a script: the bytes of each answer arrive at fixed
// offsets from the write, so a busy machine changes how long a read takes, not what it
// finds. With no script it answers nothing and keeps every write.
#pragma once

#include "cli/line/serial_line.h"

#include <chrono>
#include <deque>
#include <thread>
#include <utility>
#include <vector>

// Bytes that reach the master ms after the request's write.
struct Chunk {
    Bytes bytes;
    int ms = 0;
};
using Answer = std::vector<Chunk>;

class ScriptedLine final : public SerialLine {
public:
    std::optional<LineOpenFailure> open(const std::string&, int) override {
        m_open = true;
        return std::nullopt;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaud(int) override { return true; }
    WriteResult write(const Bytes& bytes, LineClock::time_point) override {
        written.push_back(bytes);
        const auto now = LineClock::now();
        writtenAt.push_back(now);
        if (!lateSurvivesAWrite)
            m_due.clear();
        if (!answers.empty()) {
            for (const Chunk& c : answers.front())
                m_due.push_back({now + std::chrono::milliseconds(c.ms), c.bytes});
            answers.pop_front();
        }
        return WriteResult::Done;
    }
    bool read(Bytes& into, LineClock::time_point deadline) override {
        if (!m_due.empty() && m_due.front().first < deadline) {
            std::this_thread::sleep_until(m_due.front().first);
            into.insert(into.end(), m_due.front().second.begin(), m_due.front().second.end());
            m_due.pop_front();
            return true;
        }
        std::this_thread::sleep_until(deadline);
        return true;
    }
    // What has arrived is gone; what is still on its way is not.
    void discardInput() override {
        const auto now = LineClock::now();
        while (!m_due.empty() && m_due.front().first <= now)
            m_due.pop_front();
    }

    std::deque<Answer> answers; // one per write, in order; none left: silence
    // Bytes still on their way when the next write goes out come all the same, as a late
    // gauge's do on a pty (else they are the last request's, and end with it).
    bool lateSurvivesAWrite = false;
    std::vector<Bytes> written;
    std::vector<LineClock::time_point> writtenAt;

private:
    bool m_open = false;
    std::deque<std::pair<LineClock::time_point, Bytes>> m_due;
};
