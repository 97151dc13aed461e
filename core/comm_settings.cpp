#include "core/comm_settings.h"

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

} // namespace

CommSettingsRead parseCommSettings(std::string_view content) {
    CommSettingsRead result;
    std::int16_t* fields[] = {&result.values.port, &result.values.rate};
    for (std::int16_t* field : fields) {
        const std::size_t end = content.find_first_of(",\n");
        const auto value = item(content.substr(0, end));
        if (!value) {
            result.status = CommSettingsStatus::Invalid;
            return result;
        }
        *field = *value;
        content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    }
    return result;
}

CommSettingsRead readCommSettings(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return {CommSettingsStatus::Missing, {}};
    if (ec || std::filesystem::is_directory(status))
        return {CommSettingsStatus::Unreadable, {}};
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {CommSettingsStatus::Unreadable, {}};
    std::string content(kReadLimit, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    if (in.bad())
        return {CommSettingsStatus::Unreadable, {}};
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
