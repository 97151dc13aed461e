// The report of the runs on disk, a production record: appended to row by row through the
// record writer, its first line checked before anything goes to the gauge, and every row
// whole and synced before the run goes on.
#pragma once

#include "core/files/record_file.h"
#include "core/production/run_report.h"

#include <memory>
#include <string>

class ReportWriter {
public:
    // Opens path (UTF-8; creating it), refuses a file with other columns, a symbolic link or
    // what is not a regular file, and writes the header to a new file (after a byte-order
    // mark with bom). Null with the reason in problem when refused.
    [[nodiscard]] static std::unique_ptr<ReportWriter> open(const std::string& path, bool bom,
                                                            std::string& problem);

    // One row in one write, then synced to the disk; false with the reason when it failed,
    // and nothing of the row left in the file.
    [[nodiscard]] bool append(const ReportRow& row, std::string& problem);

private:
    ReportWriter(std::unique_ptr<RecordFile> file, std::string path)
        : m_file(std::move(file)), m_path(std::move(path)) {}

    std::unique_ptr<RecordFile> m_file;
    std::string m_path;
};
