#pragma once

// The order of the source folders, as docs/development.md gives it in its table under
// "### The layers", and the includes that break it: a file may include headers of its own
// folder and of the layers below its own, never of a layer above it nor of another folder of
// its own layer. A folder that the table does not name takes the layer of the nearest folder
// above it that the table names.

#include <QList>
#include <QString>
#include <QStringList>

struct LayerTable {
    QList<QStringList> layers; // lowest first, each the folders of one row (`core/protocol`)
    QStringList problems;      // a table that cannot be read as an order
};

// The table's rows: `| 1 | `core/protocol`, `core/files` |`, numbered from 1 without gaps.
[[nodiscard]] LayerTable layerTable(const QString& markdown);

struct IncludeLine {
    QString file; // as named from the top of the tree: core/protocol/crc16.h
    int line = 0;
    QString header; // the included file, named from the top of the tree as well
};

// The text of each #include "..." of source, with its line; <...> names no file of the tree.
[[nodiscard]] QList<IncludeLine> quotedIncludes(const QString& file, const QString& source);

// One line for each include that points up a layer or sideways, and for each file or header
// in a folder without a layer.
[[nodiscard]] QStringList layerViolations(const LayerTable& table,
                                          const QList<IncludeLine>& includes);
