// Maps the port number the operator chooses (COM1, COM2, ...) to the device the system
// opens; the only place that knows how COMn is spelled on each system.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

enum class PortPlatform { Windows, Posix };

#ifdef _WIN32
inline constexpr PortPlatform kNativePortPlatform = PortPlatform::Windows;
#else
inline constexpr PortPlatform kNativePortPlatform = PortPlatform::Posix;
#endif

// Windows: "COMn". POSIX: an entry "COMn" in settingsDir (normally a link such as
// COM4 -> /dev/ttyUSB0) names the device; without one, port n is /dev/ttyS<n-1>.
// A dangling link still yields its target, so that opening it fails like an absent device;
// one whose target is a network line (tcp://HOST:PORT, rfc2217://...) yields that text as is.
[[nodiscard]] std::filesystem::path portDevicePath(int port,
                                                   const std::filesystem::path& settingsDir,
                                                   PortPlatform platform = kNativePortPlatform);

// What Windows' CreateFile opens for COMn: \\.\COMn, which also reaches COM10 and above.
[[nodiscard]] std::string windowsDevicePath(int port);

// The number of "COM4", "com4" (1 to 255); nullopt for anything else, such as a device path.
[[nodiscard]] std::optional<int> comPortNumber(std::string_view name);
