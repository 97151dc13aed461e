// Lines out of a file read in blocks, each line held at most maxLineBytes: a longer line
// (a file with no line break, a run of NULs, a binary file) is passed over to its line
// feed and counted, so that what a file holds never decides how much memory it takes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class BoundedLines {
public:
    // An exchange log's lines are about 120 bytes; 64 KiB leaves room for any edited one.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    // Takes one line without its line feed; false to stop reading.
    using Sink = std::function<bool(std::string_view)>;

    explicit BoundedLines(std::size_t maxLineBytes = kMaxLineBytes);

    // The next bytes of the file. Calls line for each line they complete, in order;
    // false once line has returned false (nothing more is taken then).
    bool feed(std::string_view bytes, const Sink& line);
    // The end of the file: a last line without a line feed is a line too.
    bool finish(const Sink& line);

    // Lines longer than maxLineBytes, passed over.
    [[nodiscard]] std::size_t tooLong() const { return m_tooLong; }
    // What is held of the line under way, for the memory bound's tests.
    [[nodiscard]] std::size_t heldBytes() const { return m_partial.capacity(); }

private:
    std::size_t m_max;
    std::string m_partial;
    bool m_skipping = false; // within a line already counted as too long
    bool m_stopped = false;
    std::size_t m_tooLong = 0;
};
