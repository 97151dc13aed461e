#include "cli/line/usb_latency.h"

#include "cli/output/translate.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

std::string usbLatencyHint(const fs::path& sysfsRoot, const fs::path& device) {
    std::error_code error;
    // /dev/serial/by-id/usb-FTDI_... and COMn links lead to the tty's own name.
    const fs::path real = fs::weakly_canonical(device, error);
    const std::string name = (error ? device : real).filename().string();
    if (name.empty())
        return {};
    // The usb-serial bus names the port by its tty; the tty's device link leads to the same
    // directory on kernels that lack the bus's listing.
    fs::path timer = sysfsRoot / "bus" / "usb-serial" / "devices" / name / "latency_timer";
    if (!fs::exists(timer, error))
        timer = sysfsRoot / "class" / "tty" / name / "device" / "latency_timer";
    std::ifstream in(timer);
    int ms = 0;
    if (!(in >> ms) || ms <= 1)
        return {};
    return tr("the USB adapter of %1 holds received bytes for %2 ms before passing them on (its "
              "latency timer); for quicker replies set it to 1 ms as root: echo 1 | sudo tee %3",
              {device.string(), std::to_string(ms), timer.string()});
}
