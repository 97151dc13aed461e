#include "core/production/run_report.h"

#include "core/session/exchange_record.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

std::string reportHeader() {
    std::string line;
    for (const char* column : kReportColumns)
        line.append(line.empty() ? "" : ",").append(column);
    return line + '\n';
}

std::string reportLine(const ReportRow& row) {
    for (const auto& [name, value] : row)
        if (std::find(std::begin(kReportColumns), std::end(kReportColumns), name) ==
            std::end(kReportColumns))
            throw std::invalid_argument("not a report column: " + name);
    std::string line;
    bool first = true;
    for (const char* column : kReportColumns) {
        if (!first)
            line += ',';
        first = false;
        if (const auto it = row.find(column); it != row.end())
            line += csvField(it->second);
    }
    return line + '\n';
}

ReportFile classifyReport(std::string_view start) {
    if (start.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        start.remove_prefix(kUtf8Bom.size());
    if (start.empty())
        return ReportFile::New;
    std::string_view first = start.substr(0, start.find('\n'));
    if (!first.empty() && first.back() == '\r')
        first.remove_suffix(1);
    const std::string header = reportHeader();
    return first == std::string_view(header).substr(0, header.size() - 1)
               ? ReportFile::Ours
               : ReportFile::OtherColumns;
}
