// The settings file comm.set: one line "port,baud" ended by CR LF. Reading is
// tolerant of the layouts people write by hand; writing is always the one line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr const char* kCommSettingsFile = "comm.set";

struct CommSettings {
    std::int16_t port = 0;
    std::int16_t rate = 0;
};

enum class CommSettingsStatus {
    Ok,
    Missing,    // no file: the caller uses its defaults
    Unreadable, // exists but cannot be read (a directory, no permission)
    Invalid,    // an item that is not a 16-bit decimal integer
};

// Why a comm.set is not the plain line it should be, for the operator's message; the
// status above says what start-up does about it.
enum class CommSettingsProblem {
    None,
    NotRegular,    // a FIFO, a device or a socket: not opened, read as missing
    Directory,     // Unreadable
    CannotOpen,    // Unreadable; error holds the system's errno
    Empty,         // Ok, both items 0
    ByteOrderMark, // UTF-8 with a BOM in front
    Utf16,         // NUL bytes between the characters
    NotText,       // control or non-ASCII bytes
    BadItem,       // Invalid: item holds the text that is no 16-bit decimal integer
};

struct CommSettingsRead {
    CommSettingsStatus status = CommSettingsStatus::Ok;
    // The items that could be read; an invalid item leaves its field at 0.
    CommSettings values;
    CommSettingsProblem problem = CommSettingsProblem::None;
    std::string kind;  // NotRegular: "FIFO", "device", "socket"
    int error = 0;     // CannotOpen: errno
    int itemIndex = 0; // BadItem: 0 the port, 1 the rate
    std::string item;  // BadItem: the item as written (cut to 32 bytes)
};

// Items are decimal integers separated by a comma or a line end; blanks around an
// item are skipped, an empty item reads as 0, anything after the second is ignored.
CommSettingsRead parseCommSettings(std::string_view content);
CommSettingsRead readCommSettings(const std::filesystem::path& file);

[[nodiscard]] std::string formatCommSettings(const CommSettings& settings);

// What every front end assumes without a comm.set: port 4 at 19200 baud.
inline constexpr CommSettings kDefaultCommSettings{4, 19200};
// The saved values, or the defaults when there is no file.
[[nodiscard]] CommSettings commSettingsOrDefaults(const CommSettingsRead& saved);
// The rate the line runs at: a saved rate of 0 runs it at 9600.
[[nodiscard]] std::int16_t lineRate(std::int16_t savedRate);
