#include "cli/output/printer.h"

#include "cli/output/translate.h"

#include "core/session/exchange_record.h"

namespace {
void writeLine(std::FILE* f, const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), f);
    std::fflush(f);
}

std::string csvRow(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i)
        row.append(i ? "," : "").append(csvField(fields[i]));
    return row;
}
} // namespace

void Printer::result(const ResultLine& line) {
    switch (m_format) {
    case OutputFormat::Text:
        writeLine(m_out, line.text);
        break;
    case OutputFormat::Csv:
        if (!m_headerDone && !m_header.empty())
            writeLine(m_out, csvRow(m_header));
        m_headerDone = true;
        writeLine(m_out, csvRow(line.csv));
        break;
    case OutputFormat::Json:
        writeLine(m_out, line.json.dump());
        break;
    }
}

void Printer::note(const std::string& text) {
    writeLine(m_err, tr("zr4620d-cli: %1", {text}));
}
