// The one way a file is replaced whole (an export, saved settings): the new content goes to
// a temporary file beside the target, is synced, and is renamed over the target. Until
// that rename the old file is untouched, so any failure on the way (a full disk, a failed
// sync, a second writer) leaves it whole, and no cut file is ever seen under the target's
// name. A symbolic link at the target is replaced by the new file, never written through;
// a target that is a directory, a FIFO or a device is refused. Reasons are strerror's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

class ReplacementFile {
public:
    // Null with the reason when the target is refused or no temporary file can be made
    // beside it; error() of a failure is kept in lastError for callers with fallbacks.
    [[nodiscard]] static std::unique_ptr<ReplacementFile>
    begin(std::string_view utf8Path, std::string& reason, int* lastError = nullptr);
    // Unless committed, the temporary file goes and the target is left as it was.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // All of bytes, or false with the reason (the replacement is then abandoned).
    [[nodiscard]] bool write(std::string_view bytes, std::string& reason);
    // Synced, closed, renamed over the target; false with the reason, the old file whole.
    [[nodiscard]] bool commit(std::string& reason);
    // Leaves the target as it was.
    void cancel();

    const std::filesystem::path& target() const { return m_target; }

#ifdef _WIN32
    using Handle = void*;
#else
    using Handle = int;
#endif

private:
    ReplacementFile(Handle handle, std::filesystem::path target, std::filesystem::path temporary,
                    unsigned mode)
        : m_handle(handle), m_target(std::move(target)), m_temporary(std::move(temporary)),
          m_mode(mode) {}

    Handle m_handle;
    std::filesystem::path m_target;
    std::filesystem::path m_temporary;
    unsigned m_mode; // the target's permissions, kept; a new file's from the umask
    bool m_done = false;
};

// The whole content at once.
[[nodiscard]] bool replaceFileWith(std::string_view utf8Path, std::string_view bytes,
                                   std::string& reason);
