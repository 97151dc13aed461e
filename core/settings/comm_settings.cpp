#include "core/settings/comm_settings.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <limits>
#include <system_error>

namespace {

// Only the start of the file matters; a huge file is not read whole.
constexpr std::size_t kReadLimit = 64 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<std::int16_t> item(std::string_view s) {
    s = trimmed(s);
    if (s.empty())
        return 0;
    if (s.front() == '+')
        s.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

// What the text looks like when it is not the plain ASCII line: the likeliest mistake
// of an editor first.
CommSettingsProblem shapeOf(std::string_view content) {
    if (content.empty())
        return CommSettingsProblem::Empty;
    if (content.substr(0, 3) == "\xEF\xBB\xBF")
        return CommSettingsProblem::ByteOrderMark;
    if (content.substr(0, 2) == "\xFF\xFE" || content.substr(0, 2) == "\xFE\xFF" ||
        content.find('\0') != std::string_view::npos)
        return CommSettingsProblem::Utf16;
    for (const char c : content) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || (byte < 0x20 && c != '\t' && c != '\r' && c != '\n'))
            return CommSettingsProblem::NotText;
    }
    return CommSettingsProblem::None;
}

} // namespace

CommSettingsRead parseCommSettings(std::string_view content) {
    CommSettingsRead result;
    const CommSettingsProblem shape = shapeOf(content);
    result.problem = shape;
    std::int16_t* fields[] = {&result.values.port, &result.values.rate};
    for (std::int16_t* field : fields) {
        const std::size_t end = content.find_first_of(",\n");
        const auto value = item(content.substr(0, end));
        if (!value) {
            result.status = CommSettingsStatus::Invalid;
            if (shape == CommSettingsProblem::None) {
                result.problem = CommSettingsProblem::BadItem;
                result.itemIndex = field == fields[0] ? 0 : 1;
                result.item = std::string(trimmed(content.substr(0, end)).substr(0, 32));
            }
            return result;
        }
        *field = *value;
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    }
    return result;
}

CommSettingsRead readCommSettings(const std::filesystem::path& file) {
    // Through a link, but only to a regular file: opening a FIFO would wait for a writer
    // for ever, and a device is nobody's settings.
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    CommSettingsRead result;
    if (status.type() == std::filesystem::file_type::not_found) {
        result.status = CommSettingsStatus::Missing;
        return result;
    }
    if (ec) {
        result.status = CommSettingsStatus::Unreadable;
        result.problem = CommSettingsProblem::CannotOpen;
        result.error = ec.value();
        return result;
    }
    if (std::filesystem::is_directory(status)) {
        result.status = CommSettingsStatus::Unreadable;
        result.problem = CommSettingsProblem::Directory;
        return result;
    }
    if (!std::filesystem::is_regular_file(status)) {
        result.status = CommSettingsStatus::Missing;
        result.problem = CommSettingsProblem::NotRegular;
        result.kind = std::filesystem::is_fifo(status)             ? "FIFO"
                      : std::filesystem::is_character_file(status) ? "character device"
                      : std::filesystem::is_block_file(status)     ? "block device"
                      : std::filesystem::is_socket(status)         ? "socket"
                                                                   : "special file";
        return result;
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        result.status = CommSettingsStatus::Unreadable;
        result.problem = CommSettingsProblem::CannotOpen;
        result.error = errno;
        return result;
    }
    std::string content(kReadLimit, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad()) {
        result.status = CommSettingsStatus::Unreadable;
        result.problem = CommSettingsProblem::CannotOpen;
        result.error = errno;
        return result;
    }
    content.resize(static_cast<std::size_t>(in.gcount()));
    return parseCommSettings(content);
}

std::string formatCommSettings(const CommSettings& settings) {
    return std::to_string(settings.port) + "," + std::to_string(settings.rate) + "\r\n";
}

CommSettings commSettingsOrDefaults(const CommSettingsRead& saved) {
    return saved.status == CommSettingsStatus::Missing ? kDefaultCommSettings : saved.values;
}

std::int16_t lineRate(std::int16_t savedRate) {
    return savedRate == 0 ? std::int16_t{9600} : savedRate;
}
