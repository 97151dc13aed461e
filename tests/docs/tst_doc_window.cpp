// docs/window.md's table of controls names only controls, captions and handlers that the
// window has, and frames whose CRC is right.
#include "tests/docs/control_table.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// An unreadable file gives the same empty text as an empty one; the lambda in
// windowPageMatchesTheCode warns about both.
QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

WindowSources fixtureSources() {
    // Each member holds a scrap of source text in the form the real files have. One control, one
    // caption and two handlers exist, but the wiring calls only cmdReadAdd_Click, which leaves
    // cmdSpare_Click for the row about an unwired handler.
    WindowSources s;
    s.controls = QStringLiteral(R"({"cmdReadAdd", "Frame12", K::Button, 272, 56, 81, 33},)");
    s.captions = QStringLiteral(R"(inline constexpr const char* kReadAddress = "读地址";)");
    s.presenter = QStringLiteral("    void cmdReadAdd_Click();\n    void cmdSpare_Click();\n");
    s.wiring = QStringLiteral("{&FrmMain::cmdReadAddClicked, [](FormHandlers& f) { "
                              "f.m_operations.cmdReadAdd_Click(); }},");
    return s;
}

QString page(const QString& row) {
    return QStringLiteral("# Window\n## What each control runs\n\n| Control | Caption | Handler | "
                          "What it sends |\n|---|---|---|---|\n") +
           row + QStringLiteral("\n## Next\n| `nothing` | checked | `here` | at all |\n");
}

} // namespace

class TstDocWindow : public QObject {
    Q_OBJECT
private slots:
    void checksEachCell_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("problems");

        QTest::newRow("as the code has it")
            << "| `cmdReadAdd` | 读地址 | `cmdReadAdd_Click` | `FA 25 02 00 00 01 99 FE` |"
            << QStringList();
        // A note in brackets after the caption is not compared, and a dash stands for a control
        // without a caption.
        QTest::newRow("a caption with a note, no caption at all")
            << "| `cmdReadAdd` | 读地址 (row 4) | `cmdReadAdd_Click` | nothing |\n"
               "| `cmdReadAdd` | — | `cmdReadAdd_Click` | nothing |"
            << QStringList();
        // Only the last letter of the control's name is wrong, so names must match in full and not
        // by their beginning.
        QTest::newRow("a control the window lacks")
            << "| `cmdReadAddr` | 读地址 | `cmdReadAdd_Click` | nothing |"
            << QStringList{"w.md:6: no control `cmdReadAddr`"};
        QTest::newRow("a caption the window lacks")
            << "| `cmdReadAdd` | 读取地址 | `cmdReadAdd_Click` | nothing |"
            << QStringList{"w.md:6: no caption 读取地址"};
        QTest::newRow("a handler the presenter lacks")
            << "| `cmdReadAdd` | 读地址 | `cmdReadID_Click` | nothing |"
            << QStringList{"w.md:6: no handler `cmdReadID_Click`"};
        // The presenter declares this handler, so it passes the test for existence and fails only
        // because the wiring never calls it.
        QTest::newRow("a handler nothing calls")
            << "| `cmdReadAdd` | 读地址 | `cmdSpare_Click` | nothing |"
            << QStringList{"w.md:6: cmdSpare_Click is not wired to a control"};
        // The frame is that of the first row with its last two bytes swapped, 99 FE to FE 99, so
        // the order of the CRC bytes is checked too.
        QTest::newRow("FA2502000001 with a wrong CRC")
            << "| `cmdReadAdd` | 读地址 | `cmdReadAdd_Click` | `FA 25 02 00 00 01 FE 99` |"
            << QStringList{"w.md:6: the CRC of FA 25 02 00 00 01 FE 99 is wrong"};
    }
    void checksEachCell() {
        QFETCH(QString, row);
        QFETCH(QStringList, problems);
        QCOMPARE(controlTableProblems(QStringLiteral("w.md"), page(row), fixtureSources()),
                 problems);
    }

    void aPageWithoutTheTable() {
        // With no table there is no row to blame, so the report names the page without a line. A
        // renamed heading thus fails instead of leaving nothing to check.
        QCOMPARE(controlTableProblems(QStringLiteral("w.md"), QStringLiteral("# Window\n"),
                                      fixtureSources()),
                 QStringList{"w.md: no table under \"## What each control runs\""});
    }

    void windowPageMatchesTheCode() {
        const QDir root(QStringLiteral(ZR_SOURCE_DIR));
        // A missing file does not stop the test here. Its warning explains the reports that
        // follow, where names from that file appear as unknown.
        const auto read = [&root](const char* path) {
            const QString text = readText(root.filePath(QString::fromLatin1(path)));
            if (text.isEmpty())
                qWarning("%s is empty or missing", path);
            return text;
        };
        WindowSources sources;
        // The texts of both files are joined, so a control counts as present if either of them has
        // it. The presenter's two headers are treated the same way.
        sources.controls = read("ui/frm_main_layout.cpp") + read("ui/frm_main.cpp");
        sources.captions = read("ui/ui_texts.h");
        sources.presenter = read("core/window/operations.h") + read("core/window/port_selection.h");
        sources.wiring = read("app/form_handlers.cpp");
        const QStringList problems =
            controlTableProblems(QStringLiteral("docs/window.md"), read("docs/window.md"), sources);
        // Each report is printed first, because the check below shows only its fixed message.
        for (const QString& problem : problems)
            qWarning("%s", qPrintable(problem));
        QVERIFY2(problems.isEmpty(), "docs/window.md's table of controls is not the code's");
    }
};

QTEST_GUILESS_MAIN(TstDocWindow)
#include "tst_doc_window.moc"
