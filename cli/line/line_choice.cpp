#include "cli/line/line_choice.h"

#include "cli/output/translate.h"

#include "core/settings/com_port_devices.h"
#include "core/settings/comm_settings.h"
#include "core/settings/comm_settings_problem.h"
#include "core/settings/settings_place.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {
[[maybe_unused]] std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<fs::path> programDirectory() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size())
        return std::nullopt;
    buffer.resize(n);
    return fs::path(buffer).parent_path();
#else
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (!error && exe.is_absolute())
        return exe.parent_path();
    return std::nullopt;
#endif
}
} // namespace

fs::path currentSettingsDir(std::string& problem) {
    const std::optional<fs::path> programDir = programDirectory();
    if (!programDir) {
        problem = tr("the program's own directory cannot be found");
        return {};
    }
#ifdef _WIN32
    // A Windows program keeps its settings beside itself, as the window does.
    return *programDir;
#else
#ifdef ZR_INSTALL_BINDIR
    const fs::path installedBinDir = ZR_INSTALL_BINDIR;
#else
    const fs::path installedBinDir;
#endif
    std::optional<std::string> passwdHome;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        passwdHome = entry->pw_dir;
    const UserConfigDir user = userConfigDirectory(environment("XDG_CONFIG_HOME"),
                                                   environment("HOME"), passwdHome, "zr4620d");
    const SettingsPlace place = chooseSettingsPlace(*programDir, installedBinDir, user.directory,
                                                    access(programDir->c_str(), W_OK) == 0);
    if (place.directory.empty())
        problem = user.problem;
    return place.directory;
#endif
}

LineChoice chooseLine(const LineOptions& options, const fs::path& settingsDir,
                      [[maybe_unused]] const std::string& settingsProblem) {
    LineChoice choice;
    std::optional<CommSettings> saved;
    // comm.set matters only for what the command line leaves open.
    if (!settingsDir.empty() && (options.port.empty() || !options.baud)) {
        const fs::path file = settingsDir / kCommSettingsFile;
        const CommSettingsRead read = readCommSettings(file);
        choice.settingsNote = commSettingsProblemLine(read, file.string());
        if (commSettingsUnusable(read)) {
            // The window opens no port from such a file; guessing COM4 here could send to a
            // device the operator never meant.
            choice.problem = tr("comm.set gives no port and rate to use; give --port and --baud, "
                                "or mend %1",
                                {file.string()});
            return choice;
        }
        saved = commSettingsOrDefaults(read);
    }
    CommSettings defaults = saved.value_or(kDefaultCommSettings);
    if (defaults.port < 1 || defaults.port > 255)
        defaults.port = kDefaultCommSettings.port;
    choice.baud = options.baud.value_or(lineRate(defaults.rate));

    const std::string port =
        options.port.empty() ? "COM" + std::to_string(defaults.port) : options.port;
    choice.portName = port;
    if (const std::optional<int> n = comPortNumber(port)) {
        choice.portNumber = *n;
#ifdef _WIN32
        choice.device = windowsDevicePath(*n);
#else
        if (settingsDir.empty()) {
            choice.problem = tr("cannot look up %1: %2", {port, settingsProblem});
            return choice;
        }
        // A port mapped to a device server comes back as its address text.
        choice.device = portDevicePath(*n, settingsDir).string();
#endif
    } else {
        choice.device = port;
    }
    return choice;
}

// The device behind the port's name now, empty while it leads nowhere. A COMn link is read
// again: the next gauge may sit on another device, and the old one's may belong to someone
// else by now. A link that is gone leads nowhere (not to COMn's /dev/ttyS fallback).
std::string currentDevice(const LineOptions& options) {
    std::string problem;
    const std::filesystem::path dir = currentSettingsDir(problem);
    const LineChoice line = chooseLine(options, dir, problem);
    if (!line.problem.empty())
        return {};
#ifndef _WIN32
    if (line.portNumber > 0 && line.device == "/dev/ttyS" + std::to_string(line.portNumber - 1))
        return {};
#endif
    return line.device;
}

std::optional<LineAddress> networkAddress(const LineChoice& line) {
    return parseLineAddress(line.device);
}

RateRules rawLineRateRules(const LineOptions& options, bool baudsGiven, const LineChoice& line) {
    RateRules rules;
    const std::optional<LineAddress> address = networkAddress(line);
    if (!address || address->scheme != LineAddress::Scheme::Raw)
        return rules;
    LineAddress rfc2217 = *address;
    rfc2217.scheme = LineAddress::Scheme::Rfc2217;
    if (baudsGiven)
        rules.refusal = tr("--bauds: %1 runs at the server's rate, which this program cannot "
                           "set: give that rate with --baud, or use %2 to set the rate over the "
                           "network",
                           {lineAddressText(*address), lineAddressText(rfc2217)});
    else if (!options.baud)
        rules.warning = tr("%1 runs at the server's rate; the waits are timed for %2 baud: give "
                           "the server's rate with --baud",
                           {lineAddressText(*address), std::to_string(line.baud)});
    return rules;
}
