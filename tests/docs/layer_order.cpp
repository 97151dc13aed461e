#include "tests/docs/layer_order.h"

#include <QRegularExpression>
#include <QSet>

namespace {

const QString kHeading = QStringLiteral("### The layers");

struct Place {
    int layer = -1; // -1: in no layer
    QString folder; // the folder of the table that holds it
};

Place placeOf(const LayerTable& table, const QString& path) {
    Place best;
    for (int layer = 0; layer < table.layers.size(); ++layer) {
        for (const QString& folder : table.layers[layer]) {
            const bool inside = path.startsWith(folder + QLatin1Char('/'));
            if (inside && folder.size() > best.folder.size())
                best = {layer, folder};
        }
    }
    return best;
}

} // namespace

LayerTable layerTable(const QString& markdown) {
    LayerTable table;
    static const QRegularExpression row(QStringLiteral(R"(^\|\s*(\d+)\s*\|([^|]*)\|)"));
    static const QRegularExpression span(QStringLiteral("`([^`]+)`"));
    QSet<QString> seen;
    bool inSection = false;
    bool found = false;
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('#'))) {
            inSection = line.trimmed() == kHeading;
            found = found || inSection;
            continue;
        }
        const QRegularExpressionMatch m = row.match(line);
        if (!inSection || !m.hasMatch())
            continue;
        const int number = m.captured(1).toInt();
        if (number != table.layers.size() + 1) {
            table.problems.append(QStringLiteral("layer %1 comes where layer %2 belongs")
                                      .arg(number)
                                      .arg(table.layers.size() + 1));
            continue;
        }
        QStringList folders;
        for (auto it = span.globalMatch(m.captured(2)); it.hasNext();) {
            QString folder = it.next().captured(1);
            while (folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            if (seen.contains(folder))
                table.problems.append(QStringLiteral("%1 is in two layers").arg(folder));
            seen.insert(folder);
            folders.append(folder);
        }
        if (folders.isEmpty())
            table.problems.append(QStringLiteral("layer %1 names no folder").arg(number));
        table.layers.append(folders);
    }
    if (!found)
        table.problems.append(QStringLiteral("no heading \"%1\"").arg(kHeading));
    else if (table.layers.isEmpty())
        table.problems.append(QStringLiteral("no layers under \"%1\"").arg(kHeading));
    return table;
}

QList<IncludeLine> quotedIncludes(const QString& file, const QString& source) {
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    QList<IncludeLine> out;
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = include.match(lines[i]);
        if (m.hasMatch())
            out.append({file, i + 1, m.captured(1)});
    }
    return out;
}

QStringList layerViolations(const LayerTable& table, const QList<IncludeLine>& includes) {
    QStringList out;
    QSet<QString> told;
    const auto noLayer = [&](const QString& path) {
        const QString folder = path.section(QLatin1Char('/'), 0, -2);
        if (!told.contains(folder))
            out.append(QStringLiteral("%1: the folder has no layer").arg(folder));
        told.insert(folder);
    };
    for (const IncludeLine& include : includes) {
        const Place from = placeOf(table, include.file);
        const Place to = placeOf(table, include.header);
        if (from.layer < 0 || to.layer < 0) {
            if (from.layer < 0)
                noLayer(include.file);
            if (to.layer < 0)
                noLayer(include.header);
            continue;
        }
        if (from.folder == to.folder || to.layer < from.layer)
            continue;
        const QString where = QStringLiteral("%1:%2 includes %3: ")
                                  .arg(include.file)
                                  .arg(include.line)
                                  .arg(include.header);
        if (to.layer > from.layer)
            out.append(where + QStringLiteral("%1 (layer %2) is above %3 (layer %4)")
                                   .arg(to.folder)
                                   .arg(to.layer + 1)
                                   .arg(from.folder)
                                   .arg(from.layer + 1));
        else
            out.append(where + QStringLiteral("%1 is beside %2 (both layer %3)")
                                   .arg(to.folder, from.folder)
                                   .arg(from.layer + 1));
    }
    return out;
}
