// Results on stdout, one per line, as text, CSV or JSON (stable English field names,
// numbers as numbers); notes, warnings and progress on stderr. Every line is flushed at
// once, so that a pipe sees a scan's gauges as they are found.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

enum class OutputFormat { Text, Csv, Json };

struct ResultLine {
    std::string text;
    std::vector<std::string> csv;
    nlohmann::ordered_json json;
};

class Printer {
public:
    Printer(std::FILE* out, std::FILE* err, OutputFormat format)
        : m_out(out), m_err(err), m_format(format) {}

    OutputFormat format() const { return m_format; }
    // Written before the first CSV row only.
    void setCsvHeader(std::vector<std::string> header) { m_header = std::move(header); }
    void result(const ResultLine& line);
    // "zr4620d-cli: " and the text on stderr.
    void note(const std::string& text);
    std::FILE* err() const { return m_err; }

private:
    std::FILE* m_out;
    std::FILE* m_err;
    OutputFormat m_format;
    std::vector<std::string> m_header;
    bool m_headerDone = false;
};
