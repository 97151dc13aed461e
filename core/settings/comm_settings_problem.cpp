#include "core/settings/comm_settings_problem.h"

#include <cstring>

std::string commSettingsProblemLine(const CommSettingsRead& read, const std::string& file) {
    const std::string example = "one line such as 4,19200";
    switch (read.problem) {
    case CommSettingsProblem::None:
        return {};
    case CommSettingsProblem::NotRegular:
        return file + " is a " + read.kind +
               ", not a file: it is not read, and start-up goes on as without it.";
    case CommSettingsProblem::Directory:
        return file + " is a directory, not a file: start-up cannot read the port from it.";
    case CommSettingsProblem::CannotOpen:
        return "cannot read " + file + ": " + std::strerror(read.error) + ".";
    case CommSettingsProblem::Empty:
        return file + " is empty; it should hold " + example + ".";
    case CommSettingsProblem::ByteOrderMark:
        return file +
               " begins with a byte order mark (UTF-8 with BOM); save it as plain ASCII "
               "text, " +
               example + ".";
    case CommSettingsProblem::Utf16:
        return file + " is UTF-16 text; save it as plain ASCII text, " + example + ".";
    case CommSettingsProblem::NotText:
        return file + " holds bytes that are not plain text; it should hold " + example + ".";
    case CommSettingsProblem::BadItem:
        return "in " + file + " the " + (read.itemIndex == 0 ? "port" : "baud rate") + " '" +
               read.item + "' is not a whole number from -32768 to 32767.";
    }
    return {};
}

bool commSettingsUnusable(const CommSettingsRead& read) {
    return read.status != CommSettingsStatus::Ok && read.status != CommSettingsStatus::Missing;
}
