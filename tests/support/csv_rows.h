// Reads CSV text back into rows of fields, by the common rules (RFC 4180): fields in
// double quotes may hold commas, line breaks and doubled quotes. Tests compare what the
// tool wrote with what a reader takes from it, not with the bytes they expect.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct CsvRows {
    QList<QStringList> rows;
    // False when a quoted field never ends or a quote stands inside an unquoted field.
    bool wellFormed = true;
    // The text ended with the line break of its last row: no half row follows.
    bool endsWithLineBreak = false;
};

inline CsvRows readCsv(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    CsvRows out;
    out.endsWithLineBreak = text.endsWith('\n');
    QStringList row;
    QString field;
    bool inQuotes = false;
    bool wasQuoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == '"') {
            if (!field.isEmpty() || wasQuoted)
                out.wellFormed = false;
            inQuotes = wasQuoted = true;
        } else if (c == ',') {
            row << field;
            field.clear();
            wasQuoted = false;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            row << field;
            out.rows << row;
            row.clear();
            field.clear();
            wasQuoted = false;
        } else {
            if (wasQuoted)
                out.wellFormed = false;
            field += c;
        }
    }
    if (inQuotes)
        out.wellFormed = false;
    if (!field.isEmpty() || !row.isEmpty() || wasQuoted)
        out.rows << (row << field);
    return out;
}
