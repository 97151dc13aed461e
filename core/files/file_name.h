// File names as the programs carry them, in UTF-8, turned into the system's own. On Windows
// a narrow std::string given to a path is read in the ANSI code page, which garbles (or
// cannot hold) a name like 生产报告.csv; built from UTF-8 the path holds the wide characters
// that the -W calls take. Elsewhere the bytes pass through as given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

[[nodiscard]] std::filesystem::path pathFromUtf8(std::string_view utf8);
[[nodiscard]] std::string utf8FromPath(const std::filesystem::path& path);
