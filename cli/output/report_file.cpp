#include "cli/output/report_file.h"
#include "cli/output/translate.h"

namespace {
std::string refusal(const std::string& path, const std::string& why) {
    return tr("--report %1: %2", {path, why});
}
} // namespace

std::unique_ptr<ReportWriter> ReportWriter::open(const std::string& path, bool bom,
                                                 std::string& problem) {
    const auto rule = [bom](std::string_view start) {
        switch (classifyReport(start)) {
        case ReportFile::OtherColumns:
            return RecordStart{{},
                               tr("its first line is not this report's header (other columns); "
                                  "refused, the file is left as it is")};
        case ReportFile::New:
            // Empty, or a byte-order mark alone: the mark stays, the header follows it.
            return RecordStart{std::string(start.empty() && bom ? kUtf8Bom : "") + reportHeader(),
                               {}};
        case ReportFile::Ours:
            break;
        }
        return RecordStart{};
    };
    std::string reason;
    std::unique_ptr<RecordFile> file = RecordFile::open(path, rule, {true, false}, reason);
    if (!file) {
        problem = refusal(path, reason);
        return nullptr;
    }
    return std::unique_ptr<ReportWriter>(new ReportWriter(std::move(file), path));
}

bool ReportWriter::append(const ReportRow& row, std::string& problem) {
    std::string reason;
    switch (m_file->append(reportLine(row), reason)) {
    case RecordAppend::Written:
        return true;
    case RecordAppend::Failed:
        problem = refusal(m_path, tr("writing failed: %1", {reason}));
        return false;
    case RecordAppend::Closed:
        break;
    }
    problem = refusal(m_path, tr("writing failed earlier; no more rows"));
    return false;
}
