// The comm.set reader on any content: no crash, and whatever it reads back as valid
// survives a write and a second read unchanged.
#include "core/settings/comm_settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    const CommSettingsRead read = parseCommSettings(content);
    if (read.status == CommSettingsStatus::Ok) {
        const CommSettingsRead again = parseCommSettings(formatCommSettings(read.values));
        if (again.status != CommSettingsStatus::Ok || again.values.port != read.values.port ||
            again.values.rate != read.values.rate)
            std::abort();
    }
    return 0;
}
