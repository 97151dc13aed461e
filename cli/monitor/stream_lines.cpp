#include "cli/monitor/stream_lines.h"

#include <cerrno>
#include <cstring>

bool StreamLines::write(const std::string& line) {
    const std::string text = line + '\n';
    if (std::fwrite(text.data(), 1, text.size(), m_stream) != text.size() ||
        std::fflush(m_stream) != 0) {
        m_error = std::strerror(errno);
        std::clearerr(m_stream);
        return false;
    }
    return true;
}
