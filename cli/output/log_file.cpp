#include "cli/output/log_file.h"
#include "cli/output/translate.h"

#include "core/session/exchange_record.h"

std::unique_ptr<LogFile> LogFile::open(const std::string& path, std::string& problem) {
    std::string reason;
    // /dev/stdout and /dev/stderr stay usable: the shell opened them, on purpose.
    std::unique_ptr<RecordFile> file =
        RecordFile::open(path, headerWhenEmpty(exchangeLogHeader()), {false, true}, reason);
    if (!file) {
        problem = tr("--log %1: %2", {path, reason});
        return nullptr;
    }
    return std::unique_ptr<LogFile>(new LogFile(std::move(file), path));
}

void LogFile::record(const std::string& line) {
    std::string reason;
    switch (m_file->append(line, reason)) {
    case RecordAppend::Written:
        return;
    case RecordAppend::Failed:
        std::fprintf(
            stderr, "%s\n",
            tr("zr4620d-cli: --log %1: writing failed: %2; logging stopped", {m_path, reason})
                .c_str());
        std::fflush(stderr);
        break;
    case RecordAppend::Closed:
        break;
    }
    m_lost = true;
}
