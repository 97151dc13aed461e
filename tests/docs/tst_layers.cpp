// No file includes a header of a layer above its own or beside it, in the order that
// docs/development.md gives once for every reader and for this check.
#include "tests/docs/layer_order.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTest>

namespace {

// Layers 2 and 3 have two folders each, which the rows about includes that point sideways need.
const char* const kTable = "### The layers\n\n| Layer | Folders |\n|---|---|\n"
                           "| 1 | `core/protocol`, `core/text` |\n"
                           "| 2 | `core/session`, `core/settings` |\n"
                           "| 3 | `serial`, `core/window` |\n"
                           "| 4 | `app` |\n";

// An unreadable file becomes an empty text. For docs/development.md this leads to a table problem,
// so the test fails rather than passing without layers.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TstLayers : public QObject {
    Q_OBJECT

private slots:
    void readsTheTable_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QList<QStringList>>("layers");
        QTest::addColumn<QStringList>("problems");

        // Rows before the heading and after the next one are left out, although they look the
        // same. The slash is dropped so that `core/protocol/` equals the folder part of a file's
        // path.
        QTest::newRow("rows under the heading, a trailing slash dropped")
            << "# Guide\n| 1 | `other` |\n### The layers\n| 1 | `core/protocol/`, `core/text` |\n"
               "| 2 | `app` |\n## Next\n| 3 | `later` |\n"
            << QList<QStringList>{{"core/protocol", "core/text"}, {"app"}} << QStringList();
        // The row that breaks the numbering is not kept: only layer 1 is in the result.
        QTest::newRow("a gap in the numbers")
            << "### The layers\n| 1 | `core` |\n| 3 | `app` |\n"
            << QList<QStringList>{{"core"}} << QStringList{"layer 3 comes where layer 2 belongs"};
        // The repeated folder stays in both rows and is only reported, so a caller must look at
        // problems before it relies on layers.
        QTest::newRow("a folder in two layers")
            << "### The layers\n| 1 | `core` |\n| 2 | `app`, `core` |\n"
            << QList<QStringList>{{"core"}, {"app", "core"}}
            << QStringList{"core is in two layers"};
        // A name without backticks is not taken as a folder. The row still counts as a layer, an
        // empty one.
        QTest::newRow("a row without folders")
            << "### The layers\n| 1 | core |\n"
            << QList<QStringList>{{}} << QStringList{"layer 1 names no folder"};
        QTest::newRow("no heading")
            << "## Layers\n| 1 | `core` |\n"
            << QList<QStringList>() << QStringList{"no heading \"### The layers\""};
        QTest::newRow("a heading without rows")
            << "### The layers\n\nSoon.\n"
            << QList<QStringList>() << QStringList{"no layers under \"### The layers\""};
    }
    void readsTheTable() {
        QFETCH(QString, markdown);
        QFETCH(QList<QStringList>, layers);
        QFETCH(QStringList, problems);
        const LayerTable table = layerTable(markdown);
        QCOMPARE(table.layers, layers);
        QCOMPARE(table.problems, problems);
    }

    void findsQuotedIncludes() {
        const QList<IncludeLine> found =
            quotedIncludes(QStringLiteral("a/b.cpp"), QStringLiteral("#include \"a/b.h\"\n\n"
                                                                     "#include <QString>\n"
                                                                     "  #  include \"c/d.h\" // x\n"
                                                                     "// #include \"e/f.h\"\n"));
        // The count is compared first because a failed QCOMPARE leaves the function, which keeps
        // found[0] and found[1] below within the list.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found[0].line, 1);
        QCOMPARE(found[0].header, QStringLiteral("a/b.h"));
        QCOMPARE(found[1].line, 4);
        QCOMPARE(found[1].header, QStringLiteral("c/d.h"));
    }

    void judgesIncludes_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("problem"); // empty: allowed

        QTest::newRow("own folder") << "core/session/a.cpp"
                                    << "core/session/a.h"
                                    << "";
        QTest::newRow("a layer below") << "serial/port.h"
                                       << "core/session/serial_port.h"
                                       << "";
        QTest::newRow("two layers below") << "app/main.cpp"
                                          << "core/protocol/crc16.h"
                                          << "";
        // app/sub is not in the table, so it takes the place of app and the include counts as one
        // within its own folder.
        QTest::newRow("a subfolder takes its folder's layer") << "app/sub/x.cpp"
                                                              << "app/y.h"
                                                              << "";
        // The 7 in the expected texts is the line number that judgesIncludes gives to every
        // include.
        QTest::newRow("the protocol up into the session")
            << "core/protocol/crc16.h"
            << "core/session/exchange_state.h"
            << "core/protocol/crc16.h:7 includes core/session/exchange_state.h: core/session "
               "(layer 2) is above core/protocol (layer 1)";
        QTest::newRow("beside, in one layer")
            << "serial/qt_serial_port.h"
            << "core/window/handler_gate.h"
            << "serial/qt_serial_port.h:7 includes core/window/handler_gate.h: core/window is "
               "beside serial (both layer 3)";
        QTest::newRow("the other way beside")
            << "core/settings/com_port_devices.cpp"
            << "core/session/a.h"
            << "core/settings/com_port_devices.cpp:7 includes core/session/a.h: core/session is "
               "beside core/settings (both layer 2)";
        // The report names the folder alone, without file or line, since it is the table that
        // lacks something and not the include.
        QTest::newRow("a folder without a layer") << "core/fresh/x.cpp"
                                                  << "core/protocol/crc16.h"
                                                  << "core/fresh: the folder has no layer";
        // core/protocolx begins with the letters of core/protocol but is a folder of its own; a
        // lookup by bare prefix would wrongly give it layer 1.
        QTest::newRow("a prefix of a name is no folder")
            << "core/protocolx/a.h"
            << "core/protocol/b.h"
            << "core/protocolx: the folder has no layer";
    }
    void judgesIncludes() {
        QFETCH(QString, file);
        QFETCH(QString, header);
        QFETCH(QString, problem);
        const LayerTable table = layerTable(QString::fromUtf8(kTable));
        // A mistake in the sample table would otherwise look like a fault in the judging of the
        // includes.
        QVERIFY(table.problems.isEmpty());
        const QStringList found = layerViolations(table, {{file, 7, header}});
        QCOMPARE(found, problem.isEmpty() ? QStringList() : QStringList{problem});
    }

    void noIncludePointsUpALayer() {
        const QDir root(QStringLiteral(ZR_SOURCE_DIR));
        const LayerTable table = layerTable(readText(root.filePath("docs/development.md")));
        // With a gap or a doubled folder the layers are not an order, and reports based on them
        // would mislead, so the test ends here.
        QVERIFY2(table.problems.isEmpty(), qPrintable(table.problems.join('\n')));

        // Every folder of the table, with the files below it; a folder that was renamed away
        // leaves a row that checks nothing.
        QSet<QString> tops;
        QHash<QString, int> filesUnder;
        for (const QStringList& layer : table.layers)
            for (const QString& folder : layer) {
                QVERIFY2(QFileInfo(root.filePath(folder)).isDir(), qPrintable(folder));
                // For core/protocol this keeps core, and the set holds it once however many rows
                // begin with it. Searching all of core also reaches folders that the table does
                // not name, so that layerViolations can report them.
                tops.insert(folder.section(QLatin1Char('/'), 0, 0));
                filesUnder.insert(folder, 0);
            }

        QList<IncludeLine> includes;
        for (const QString& top : tops) {
            QDirIterator it(root.filePath(top), {"*.h", "*.cpp", "*.c"}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                // The path is made relative to the top of the tree, since the table's folders and
                // IncludeLine.file are both given that way.
                const QString path = root.relativeFilePath(it.next());
                // The slash added to the key keeps core/protocolx/a.h from counting for
                // core/protocol. The loop does not stop at the first match, so a file counts for
                // an outer folder and an inner one if the table names both.
                for (auto f = filesUnder.begin(); f != filesUnder.end(); ++f)
                    if (path.startsWith(f.key() + QLatin1Char('/')))
                        ++f.value();
                const QString dir = QFileInfo(path).path();
                // The name as seen from the top of the tree is tried first. Otherwise a.h in
                // core/session/b.cpp becomes core/session/a.h, and cleanPath turns ../text/x.h
                // there into core/text/x.h, so that the folder can be looked up in the table.
                for (IncludeLine include : quotedIncludes(path, readText(root.filePath(path)))) {
                    // Named from the top of the tree, or beside the file; anything else is
                    // made by the build (a .moc, an embedded catalogue).
                    if (QFileInfo(root.filePath(include.header)).isFile())
                        includes.append(include);
                    else if (const QString beside = QDir::cleanPath(dir + '/' + include.header);
                             QFileInfo(root.filePath(beside)).isFile())
                        includes.append({include.file, include.line, beside});
                }
            }
        }
        // A folder that exists but holds no source would pass the isDir check above and still have
        // nothing checked, so it fails here.
        for (auto f = filesUnder.cbegin(); f != filesUnder.cend(); ++f)
            QVERIFY2(f.value() > 0, qPrintable(f.key() + " holds no source file"));
        // If no include was collected at all, the list of problems would be empty too and the test
        // would pass without having compared anything.
        QVERIFY(!includes.isEmpty());

        const QStringList problems = layerViolations(table, includes);
        // The offending includes are printed one by one, as the check after the loop ends the test
        // with a general message.
        for (const QString& problem : problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), "includes that break the order of docs/development.md");
    }
};

// Only files are read, so a core application is enough. The .moc below carries the meta-object
// code through which Qt Test finds the private slots.
QTEST_GUILESS_MAIN(TstLayers)
#include "tst_layers.moc"
