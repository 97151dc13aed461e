// COMn to a device: the link beside the settings, or the serial port of the same number.
#include "core/settings/com_port_devices.h"

#include "core/network/line_address.h"

#include <system_error>

namespace fs = std::filesystem;

fs::path portDevicePath(int port, const fs::path& settingsDir, PortPlatform platform) {
    const std::string comName = "COM" + std::to_string(port);
    if (platform == PortPlatform::Windows)
        return comName;

    // Operators on Linux have no COM names; a link beside the program lets them keep the
    // numbers of the port list (and of comm.set) while pointing at /dev/ttyUSB0 or the like.
    std::error_code error;
    const fs::path entry = fs::absolute(settingsDir, error) / comName;
    const fs::file_status status = fs::symlink_status(entry, error);
    if (fs::is_symlink(status)) {
        // One level only and made absolute against the link's own directory; works for a
        // target that does not exist.
        const fs::path target = fs::read_symlink(entry, error);
        // A device server's address is kept as written: read as a path, its "//" would fold.
        if (!error && looksLikeLineAddress(target.string()))
            return target;
        if (!error)
            return (target.is_absolute() ? target : entry.parent_path() / target)
                .lexically_normal();
    }
    if (fs::exists(status))
        return entry.lexically_normal();
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::string windowsDevicePath(int port) {
    return "\\\\.\\COM" + std::to_string(port);
}

std::optional<int> comPortNumber(std::string_view name) {
    if (name.size() < 4 || name.size() > 6)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if ((name[i] | 0x20) != "com"[i])
            return std::nullopt;
    int number = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (name[3] == '0' || number < 1 || number > 255)
        return std::nullopt;
    return number;
}
