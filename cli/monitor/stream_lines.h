// The monitor's lines to a stream (stdout).
#pragma once

#include "cli/monitor/station_monitor.h"

#include <cstdio>
#include <string>

class StreamLines : public LineSink {
public:
    explicit StreamLines(std::FILE* stream) : m_stream(stream) {}
    bool write(const std::string& line) override;
    std::string lastError() const override { return m_error; }

private:
    std::FILE* m_stream;
    std::string m_error;
};
