#include "app/qt_translation.h"

#include <QCoreApplication>
#include <QTranslator>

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
