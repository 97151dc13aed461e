// The report of the runs on disk: opened for appending only, its first line checked before
// anything goes to the gauge, and every row whole and synced before the run goes on.
#pragma once

#include "core/production/run_report.h"

#include <memory>
#include <string>

class ReportWriter {
public:
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Opens path (creating it), refuses a file with other columns, a symbolic link or what is
    // not a regular file, and writes the header to a new file (after a byte-order mark with
    // bom). Null with the reason in problem when refused.
    static std::unique_ptr<ReportWriter> open(const std::string& path, bool bom,
                                              std::string& problem);

    // One row in one write, then synced to the disk; false with the reason when it failed.
    bool append(const ReportRow& row, std::string& problem);

private:
#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif
    ReportWriter(Handle handle, std::string path, bool needsNewline)
        : m_handle(handle), m_path(std::move(path)), m_needsNewline(needsNewline) {}
    bool writeWhole(const std::string& bytes, std::string& problem);

    Handle m_handle;
    std::string m_path;
    // The file ends in a row cut short (a kill during a write): the next row starts on a line
    // of its own, so that only the cut row is lost.
    bool m_needsNewline;
};
