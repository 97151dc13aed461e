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

// The tool's own console texts and standard-error lines in the language of the messages
// locale (LC_ALL, LC_MESSAGES, LANG, as the C library chose it, so that the system's
// reasons come in the same language): Chinese for zh_CN, English, the code's, otherwise.
// Returns the installed translator, owned by app, or nullptr when English stays.
QTranslator* installConsoleTranslation(QCoreApplication& app,
                                       const QString& directory = QStringLiteral(":/i18n"));
