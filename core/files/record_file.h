// The one way records reach the disk: logs and reports are appended to, row by row, and a
// row is either whole in the file or not there at all.
//
// - Opened for appending only, so no row lands anywhere but the end.
// - A symbolic link is refused, never followed: in a folder others can write, it may name
//   anybody's file. What is not a regular file is refused too; a FIFO is refused at once,
//   without waiting for a reader that may never come.
// - Programs that write one file take turns under an advisory lock (flock, LockFileEx): the
//   header goes into a new file once, and each row goes out in one write.
// - A row the disk takes only part of (full disk, file-size limit) is cut back to where the
//   file ended before it; other programs' rows stay. The first failure is handed to the
//   caller, which says it once and goes on or stops as its command documents; the file is
//   closed then, and later rows are dropped without another word.
// - A production record is synced to the disk after every row, before the run goes on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct RecordFileOptions {
    // fsync after the header and every row: the run goes on only once the row is on disk.
    bool syncEachRow = false;
    // "/dev/stdout" and "/dev/stderr" name the program's own streams, already opened by the
    // shell (a pipe, a terminal): written to as they are, with the header, and no lock.
    bool standardStreams = false;
    // The caller keeps the file to itself (a lock of its own on its folder): rows go out
    // without the shared lock and without asking the file's size each time, one write a row.
    bool soleWriter = false;
};

// What a file's first bytes (up to 4 KiB, empty for a new file) call for, decided under the
// lock: a header to write first, nothing, or a refusal that leaves the file as it is.
struct RecordStart {
    std::string header;  // written when not empty
    std::string refusal; // the file is refused when not empty
};
using RecordStartRule = std::function<RecordStart(std::string_view firstBytes)>;

// Refusal texts of the writer itself, for callers that put them in other words.
inline constexpr const char* kRefusedLink = "a symbolic link; refused";
inline constexpr const char* kRefusedFifo = "a FIFO; refused";
inline constexpr const char* kRefusedNotRegular = "not a regular file; refused";

enum class RecordAppend {
    Written, // whole, and synced where asked
    Failed,  // the first failure: reason says why; nothing of the row is left in the file
    Closed,  // after a failure: nothing written, nothing more to say
};

class RecordFile {
public:
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Opens utf8Path (creating it), applies rule under the lock; null with the reason when
    // the file is refused or its header cannot be written.
    [[nodiscard]] static std::unique_ptr<RecordFile> open(std::string_view utf8Path,
                                                          const RecordStartRule& rule,
                                                          RecordFileOptions options,
                                                          std::string& reason);

    // One row, ended by its own line feed. A file left ending in a cut row (a program killed
    // mid-write) first gets a line feed, so that only the cut row is lost.
    [[nodiscard]] RecordAppend append(std::string_view row, std::string& reason);
    [[nodiscard]] bool isOpen() const;
    // The rows written so far onto the disk (for callers that sync a group of rows at once);
    // false with the reason, the file then closed as after a failed row.
    [[nodiscard]] bool sync(std::string& reason);

#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif

private:
    RecordFile(Handle handle, bool stream, RecordFileOptions options)
        : m_handle(handle), m_stream(stream), m_options(options) {}
    [[nodiscard]] bool writeRow(std::string_view row, bool isHeader, std::string& reason);
    void close();

    Handle m_handle;
    bool m_stream;
    RecordFileOptions m_options;
    bool m_open = true;
    // soleWriter: where the file ends, and whether a cut row ends it.
    long long m_end = -1;
    bool m_cutRowAtEnd = false;
};

// The rule of logs: a header into an empty file, anything else appended to as it is.
[[nodiscard]] RecordStartRule headerWhenEmpty(std::string header);
