// --jsonl: the monitor's lines through the record writer (appended whole, no links, no
// FIFOs). A failed write closes the file; the next record opens it again, so that the
// spool's records follow once the disk takes them.
#pragma once

#include "cli/monitor/station_monitor.h"
#include "core/files/record_file.h"

#include <memory>
#include <string>

class FileLines : public LineSink {
public:
    explicit FileLines(std::string path) : m_path(std::move(path)) {}
    bool open();
    bool write(const std::string& line) override;
    std::string lastError() const override { return m_error; }

private:
    std::string m_path;
    std::unique_ptr<RecordFile> m_file;
    std::string m_error;
};
