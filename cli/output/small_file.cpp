#include "cli/output/small_file.h"

#include <filesystem>
#include <fstream>

std::variant<std::string, SmallFileRefusal> readSmallFile(const std::string& path,
                                                          std::size_t maxBytes) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return SmallFileRefusal{"cannot be read"};
    // A FIFO would block until a writer comes; /dev/zero would never end.
    if (!std::filesystem::is_regular_file(status))
        return SmallFileRefusal{"not a regular file"};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return SmallFileRefusal{"cannot be read"};
    // One byte more than allowed: a file that grew since the look is still caught.
    std::string text(maxBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad())
        return SmallFileRefusal{"cannot be read"};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > maxBytes)
        return SmallFileRefusal{kTooLarge};
    return text;
}
