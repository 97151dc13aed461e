#include "core/rain/bounded_lines.h"

#include <cstring>

BoundedLines::BoundedLines(std::size_t maxLineBytes) : m_max(maxLineBytes) {}

bool BoundedLines::feed(std::string_view bytes, const Sink& line) {
    while (!m_stopped && !bytes.empty()) {
        const void* found = std::memchr(bytes.data(), '\n', bytes.size());
        const std::size_t end =
            found ? std::size_t(static_cast<const char*>(found) - bytes.data()) : bytes.size();
        const std::string_view piece = bytes.substr(0, end);
        bytes.remove_prefix(found ? end + 1 : end);
        if (!m_skipping) {
            if (m_partial.size() + piece.size() > m_max) {
                // Dropped at once, before it is ever held whole.
                ++m_tooLong;
                m_skipping = true;
                m_partial.clear();
            } else if (found && m_partial.empty()) {
                m_stopped = !line(piece); // the usual case: no copy
            } else {
                if (m_partial.capacity() < m_max)
                    m_partial.reserve(m_max);
                m_partial.append(piece);
                if (found) {
                    m_stopped = !line(m_partial);
                    m_partial.clear();
                }
            }
        }
        if (found)
            m_skipping = false;
    }
    return !m_stopped;
}

bool BoundedLines::finish(const Sink& line) {
    if (!m_stopped && !m_skipping && !m_partial.empty())
        m_stopped = !line(m_partial);
    m_partial.clear();
    m_skipping = false;
    return !m_stopped;
}
