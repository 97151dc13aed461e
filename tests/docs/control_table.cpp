#include "tests/docs/control_table.h"

#include "core/protocol/crc16.h"

#include <QRegularExpression>

namespace {

const QString kHeading = QStringLiteral("## What each control runs");

QString codeSpan(const QString& cell) {
    static const QRegularExpression span(QStringLiteral("`([^`]+)`"));
    return span.match(cell).captured(1);
}

bool frameCrcValid(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return crcValid(Bytes(bytes.begin(), bytes.end()));
}

} // namespace

QStringList controlTableProblems(const QString& file, const QString& markdown,
                                 const WindowSources& sources) {
    static const QRegularExpression frame(QStringLiteral("`((?:[0-9A-F]{2} ){7}[0-9A-F]{2})`"));
    QStringList problems;
    bool inSection = false;
    int rows = 0;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1Char('#'))) {
            inSection = line.trimmed() == kHeading;
            continue;
        }
        if (!inSection || !line.startsWith(QLatin1Char('|')) ||
            line.startsWith(QLatin1String("|-")))
            continue;
        QStringList cells = line.split(QLatin1Char('|'));
        if (cells.size() < 6)
            continue;
        cells = cells.mid(1, 4);
        for (QString& cell : cells)
            cell = cell.trimmed();
        if (cells[0] == QLatin1String("Control"))
            continue; // the head
        ++rows;
        const QString where = QStringLiteral("%1:%2: ").arg(file).arg(i + 1);
        const QString control = codeSpan(cells[0]);
        if (control.isEmpty() || !sources.controls.contains('"' + control + '"'))
            problems.append(where + QStringLiteral("no control %1").arg(cells[0]));
        const QString caption = cells[1].section(QStringLiteral(" ("), 0, 0);
        if (caption != QStringLiteral("—") && !sources.captions.contains('"' + caption + '"'))
            problems.append(where + QStringLiteral("no caption %1").arg(caption));
        const QString handler = codeSpan(cells[2]);
        if (handler.isEmpty() ||
            !sources.presenter.contains(QStringLiteral("void %1(").arg(handler)))
            problems.append(where + QStringLiteral("no handler %1").arg(cells[2]));
        else if (!sources.wiring.contains(QStringLiteral(".%1(").arg(handler)))
            problems.append(where + QStringLiteral("%1 is not wired to a control").arg(handler));
        for (auto it = frame.globalMatch(cells[3]); it.hasNext();) {
            const QString hex = it.next().captured(1);
            if (!frameCrcValid(hex))
                problems.append(where + QStringLiteral("the CRC of %1 is wrong").arg(hex));
        }
    }
    if (rows == 0)
        problems.append(QStringLiteral("%1: no table under \"%2\"").arg(file, kHeading));
    return problems;
}
