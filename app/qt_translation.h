// Qt's own texts (message-box buttons, the text boxes' context menus) in Simplified
// Chinese, the operators' language, whatever the system's locale says.
#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

// Installs qtbase_zh_CN.qm from directory into app. Returns the installed translator,
// owned by app (deleting it uninstalls it), or nullptr when the file is missing or
// unreadable: Qt's English texts then stay and the tool runs as before.
QTranslator* installQtChineseTranslation(
    QCoreApplication& app,
    const QString& directory = QLibraryInfo::path(QLibraryInfo::TranslationsPath));
