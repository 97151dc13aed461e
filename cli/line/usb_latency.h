// A USB serial adapter (FTDI and the like) holds what it receives until its latency timer
// runs out, 16 ms by default: every reply arrives that much late, which slows find and scan.
// Linux shows the timer in sysfs; this finds it for a device and words the fix. It reads
// only: changing it needs root, and is the operator's choice.
#pragma once

#include <filesystem>
#include <string>

// The one-line hint for device (a /dev path, or a link to one such as /dev/serial/by-id/...)
// when its adapter's latency timer is above 1 ms; empty otherwise (no such file, not a USB
// adapter, already 1). sysfsRoot is /sys on a running system.
[[nodiscard]] std::string usbLatencyHint(const std::filesystem::path& sysfsRoot,
                                         const std::filesystem::path& device);
