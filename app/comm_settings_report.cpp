#include "app/comm_settings_report.h"

#include <QCoreApplication>

#include <cstring>

QString commSettingsProblemText(const CommSettingsRead& read, const QString& file) {
    const QString example = QCoreApplication::translate("CommSettings", "one line such as 4,19200");
    switch (read.problem) {
    case CommSettingsProblem::None:
        return {};
    case CommSettingsProblem::NotRegular:
        return QCoreApplication::translate(
                   "CommSettings",
                   "%1 is a %2, not a file: it is not read, and start-up goes on as without it.")
            .arg(file, QString::fromStdString(read.kind));
    case CommSettingsProblem::Directory:
        return QCoreApplication::translate(
                   "CommSettings",
                   "%1 is a directory, not a file: start-up cannot read the port from it.")
            .arg(file);
    case CommSettingsProblem::CannotOpen:
        return QCoreApplication::translate("CommSettings", "cannot read %1: %2.")
            .arg(file, QString::fromLocal8Bit(std::strerror(read.error)));
    case CommSettingsProblem::Empty:
        return QCoreApplication::translate("CommSettings", "%1 is empty; it should hold %2.")
            .arg(file, example);
    case CommSettingsProblem::ByteOrderMark:
        return QCoreApplication::translate(
                   "CommSettings",
                   "%1 begins with a byte order mark (UTF-8 with BOM); save it as plain "
                   "ASCII text, %2.")
            .arg(file, example);
    case CommSettingsProblem::Utf16:
        return QCoreApplication::translate("CommSettings",
                                           "%1 is UTF-16 text; save it as plain ASCII text, %2.")
            .arg(file, example);
    case CommSettingsProblem::NotText:
        return QCoreApplication::translate(
                   "CommSettings", "%1 holds bytes that are not plain text; it should hold %2.")
            .arg(file, example);
    case CommSettingsProblem::BadItem:
        return QCoreApplication::translate(
                   "CommSettings", "in %1 the %2 '%3' is not a whole number from -32768 to 32767.")
            .arg(file,
                 read.itemIndex == 0 ? QCoreApplication::translate("CommSettings", "port")
                                     : QCoreApplication::translate("CommSettings", "baud rate"),
                 QString::fromStdString(read.item));
    }
    return {};
}
