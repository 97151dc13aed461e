// East Asian wide characters by their blocks, enough for the tool's Chinese texts.
#include "app/text_columns.h"

#include <QStringList>

namespace {
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The text as pieces that may not be broken: words with the space after them, and each
// wide character alone.
QStringList pieces(const QString& text) {
    QStringList result;
    QString current;
    const QList<uint> codes = text.toUcs4();
    for (const uint code : codes) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        // Closing punctuation stays with what it closes: no line starts with it.
        if (isWide(code) && QStringLiteral("，。；：）」、！？").contains(one) &&
            current.isEmpty() && !result.isEmpty()) {
            result.last() += one;
        } else if (isWide(code)) {
            if (!current.isEmpty())
                result << current;
            current.clear();
            result << one;
        } else if (code == u' ') {
            current += one;
            result << current;
            current.clear();
        } else {
            if (!current.isEmpty() && current.back() == u' ') {
                result << current;
                current.clear();
            }
            current += one;
        }
    }
    if (!current.isEmpty())
        result << current;
    return result;
}
} // namespace

int displayWidth(const QString& text) {
    int width = 0;
    for (const uint code : text.toUcs4())
        width += isWide(code) ? 2 : 1;
    return width;
}

QString wrapText(const QString& text, int width, const QString& firstIndent,
                 const QString& indent) {
    const auto chopSpaces = [](QString s) {
        while (s.endsWith(u' '))
            s.chop(1);
        return s;
    };
    QString result;
    QString line = firstIndent;
    bool lineEmpty = true;
    for (const QString& piece : pieces(text)) {
        if (!lineEmpty && displayWidth(chopSpaces(line + piece)) > width) {
            result += chopSpaces(line) + u'\n';
            line = indent;
            lineEmpty = true;
        }
        line += piece;
        lineEmpty = false;
    }
    return result + chopSpaces(line) + u'\n';
}
