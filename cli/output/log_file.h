// --log FILE: every exchange appended as the window's CSV log, through the record writer.
// A log that cannot be opened stops the command before anything is sent; one that stops
// taking lines later is told once on stderr, the command goes on (a gauge half configured
// because a log filled up would be worse), and the run's status says the record is not whole.
#pragma once

#include "core/files/record_file.h"

#include <cstdio>
#include <memory>
#include <string>

class LogFile {
public:
    // Null with the reason in problem ("--log PATH: reason") when refused.
    [[nodiscard]] static std::unique_ptr<LogFile> open(const std::string& path,
                                                       std::string& problem);

    void record(const std::string& line);
    // Some exchange did not reach the file.
    [[nodiscard]] bool lost() const { return m_lost; }

private:
    LogFile(std::unique_ptr<RecordFile> file, std::string path)
        : m_file(std::move(file)), m_path(std::move(path)) {}

    std::unique_ptr<RecordFile> m_file;
    std::string m_path;
    bool m_lost = false;
};
