#include "cli/monitor/file_lines.h"

bool FileLines::open() {
    m_file = RecordFile::open(
        m_path, [](std::string_view) { return RecordStart{}; }, {}, m_error);
    return m_file != nullptr;
}

bool FileLines::write(const std::string& line) {
    if (!m_file && !open())
        return false;
    std::string reason;
    if (m_file->append(line + "\n", reason) == RecordAppend::Written)
        return true;
    if (!reason.empty())
        m_error = reason;
    m_file.reset();
    return false;
}
