#include "cli/output/printer.h"

#include "cli/output/translate.h"

namespace {
void writeLine(std::FILE* f, const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), f);
    std::fflush(f);
}
} // namespace

void Printer::result(const ResultRecord& record) {
    switch (m_format) {
    case OutputFormat::Text:
        writeLine(m_out, textLine(record));
        break;
    case OutputFormat::Csv:
        if (!m_headerDone)
            writeLine(m_out, csvHeader(record));
        m_headerDone = true;
        writeLine(m_out, csvRow(record));
        break;
    case OutputFormat::Json:
        writeLine(m_out, jsonObject(record));
        break;
    }
}

void Printer::lines(const std::string& text) {
    writeLine(m_out, text);
}

void Printer::document(const nlohmann::ordered_json& json) {
    writeLine(m_out, json.dump());
}

void Printer::note(const std::string& text) {
    writeLine(m_err, tr("zr4620d-cli: %1", {text}));
}
