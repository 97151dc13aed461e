// Qt's options take one dash; the tool's take two, so the two sets never collide.
#include "app/qt_arguments.h"

namespace {
// QGuiApplication's, QApplication's and the xcb platform's options, as Qt 6 documents them.
const QStringList& qtOptionsWithValue() {
    static const QStringList options{QStringLiteral("-platform"),
                                     QStringLiteral("-platformpluginpath"),
                                     QStringLiteral("-platformtheme"),
                                     QStringLiteral("-plugin"),
                                     QStringLiteral("-qwindowgeometry"),
                                     QStringLiteral("-geometry"),
                                     QStringLiteral("-qwindowtitle"),
                                     QStringLiteral("-title"),
                                     QStringLiteral("-qwindowicon"),
                                     QStringLiteral("-icon"),
                                     QStringLiteral("-display"),
                                     QStringLiteral("-style"),
                                     QStringLiteral("-stylesheet"),
                                     QStringLiteral("-session"),
                                     QStringLiteral("-name")};
    return options;
}
const QStringList& qtFlags() {
    static const QStringList flags{QStringLiteral("-reverse"),     QStringLiteral("-nograb"),
                                   QStringLiteral("-dograb"),      QStringLiteral("-sync"),
                                   QStringLiteral("-widgetcount"), QStringLiteral("-testability")};
    return flags;
}
bool isQtOptionWithInlineValue(const QString& argument) {
    for (const char* prefix : {"-style=", "-stylesheet=", "-qmljsdebugger="})
        if (argument.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}
} // namespace

QtArguments splitQtArguments(const QStringList& arguments, const QStringList& ownWithValue) {
    QtArguments result;
    if (arguments.isEmpty())
        return result;
    result.own << arguments.constFirst();
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (optionsEnded || a == QStringLiteral("--")) {
            optionsEnded = true;
            result.own << a;
        } else if (ownWithValue.contains(a)) {
            result.own << a;
            if (i + 1 < arguments.size())
                result.own << arguments[++i];
        } else if (qtFlags().contains(a) || isQtOptionWithInlineValue(a)) {
            result.qtIndexes << i;
        } else if (qtOptionsWithValue().contains(a)) {
            // At the end of the line, or with an empty value, Qt would drop it silently.
            if (i + 1 == arguments.size() || arguments[i + 1].isEmpty()) {
                if (result.bareOption.isEmpty())
                    result.bareOption = a;
                ++i;
                continue;
            }
            result.qtIndexes << i << i + 1;
            ++i;
        } else {
            result.own << a;
        }
    }
    return result;
}
