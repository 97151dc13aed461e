// A serial line as the command line drives it: open at a rate, write a frame, wait for
// bytes until a deadline. One interface with a termios and a Win32 implementation.
#pragma once

#include "cli/line/line_clock.h"
#include "core/protocol/bytes.h"
#include "core/settings/port_failure.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Why an opening failed, with what the advice needs (the holder of a locked port).
using LineOpenFailure = PortFailureFacts;

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // 8N1 raw at baud; device is the system's name (bytes as given, \\.\COM4 on Windows).
    virtual std::optional<LineOpenFailure> open(const std::string& device, int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The rate the line runs at now; a failure to set it closes nothing.
    virtual bool setBaud(int baud) = 0;

    enum class WriteResult { Done, Failed, TimedOut, Interrupted };
    // Every byte out by the deadline; a line that stops taking bytes (flow control, a device
    // that does not read) ends the write at the deadline, a stop signal at once.
    virtual WriteResult write(const Bytes& bytes, LineClock::time_point deadline) = 0;
    // Appends what arrives; returns at the first bytes, at the deadline or at a stop signal.
    // false when the line failed (the device went away).
    virtual bool read(Bytes& into, LineClock::time_point deadline) = 0;
    // Drops bytes received and not read.
    virtual void discardInput() = 0;
};

// The most bytes a line holds for its reader: a Modbus frame is at most 256 bytes, so this is
// the longest reply with its adapter echo and noise many times over. A peer that sends
// without pause (a server streaming zeros) must not fill the memory: what comes beyond is
// counted and dropped.
inline constexpr std::size_t kLineHoldsAtMost = 4096;

// The bound of kLineHoldsAtMost over a buffer that a line fills: bytes appended beyond it
// are cut off and counted, and the first cut is told once (for -v).
class InputBound {
public:
    using Note = std::function<void(const std::string&)>;
    void onFirstDrop(Note note) { m_note = std::move(note); }
    // Cuts held back to the bound; how many bytes went.
    std::size_t keep(Bytes& held);
    [[nodiscard]] std::uint64_t dropped() const { return m_dropped; }

private:
    Note m_note;
    std::uint64_t m_dropped = 0;
};

// The implementation for this system.
std::unique_ptr<SerialLine> makeSystemSerialLine();
