#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <clocale>
#include <memory>

QTranslator* installQtChineseTranslation(QCoreApplication& app, const QString& directory) {
    auto translator = std::make_unique<QTranslator>(&app);
    // Loaded by its full name, not through QLocale: the operators read Chinese on
    // machines set up in any language.
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), directory) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}

QTranslator* installConsoleTranslation(QCoreApplication& app, const QString& directory) {
    // QCoreApplication has called setlocale(LC_ALL, ""); a locale that is not installed
    // leaves "C", and then the C library's reasons are English too.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    const QString name = QString::fromLatin1(messages ? messages : "C").section(u'.', 0, 0);
    if (name == QStringLiteral("C") || name == QStringLiteral("POSIX"))
        return nullptr;
    auto translator = std::make_unique<QTranslator>(&app);
    if (!translator->load(QLocale(name), QStringLiteral("zr4620d"), QStringLiteral("_"),
                          directory) ||
        !QCoreApplication::installTranslator(translator.get()))
        return nullptr;
    return translator.release();
}
