// Results on stdout, one per line, as text, CSV or JSON (stable English field names,
// numbers as numbers); notes, warnings and progress on stderr. Every line is flushed at
// once, so that a pipe sees a scan's gauges as they are found.
#pragma once

#include "cli/output/result_record.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

enum class OutputFormat { Text, Csv, Json };

class Printer {
public:
    Printer(std::FILE* out, std::FILE* err, OutputFormat format)
        : m_out(out), m_err(err), m_format(format) {}

    OutputFormat format() const { return m_format; }
    // One record in the chosen form; CSV starts with the header of the first record's names.
    void result(const ResultRecord& record);
    // What is no record of fields: a calibration's lines of text, its one JSON document.
    void lines(const std::string& text);
    void document(const nlohmann::ordered_json& json);
    // "zr4620d-cli: " and the text on stderr.
    void note(const std::string& text);
    std::FILE* err() const { return m_err; }

private:
    std::FILE* m_out;
    std::FILE* m_err;
    OutputFormat m_format;
    bool m_headerDone = false;
};
