// Qt's standard texts in Chinese: the OK button of the window's message boxes and the
// text boxes' context menus, whatever the locale; without the translation, Qt's own.
#include "app/qt_translation.h"
#include "tests/support/modal_answerer.h"
#include "ui/frm_main.h"

#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

#include <memory>

namespace {

// The entries of a control's right-click menu, without separators and shortcuts.
QStringList contextMenuOf(QWidget* control) {
    std::unique_ptr<QMenu> menu;
    if (auto* line = qobject_cast<QLineEdit*>(control))
        menu.reset(line->createStandardContextMenu());
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(control))
        menu.reset(multi->createStandardContextMenu());
    QStringList entries;
    if (!menu)
        return {QStringLiteral("<no text box>")};
    for (const QAction* a : menu->actions()) {
        if (!a->isSeparator())
            entries << a->text().section(u'\t', 0, 0);
    }
    return entries;
}

// What the OK button of a real message box of the window reads.
QString okButtonText() {
    FrmMain window;
    ModalAnswerer answerer;
    window.showMessage("请选择端口");
    return answerer.count() == 1 ? answerer.messages()[0].okText : QStringLiteral("<no box>");
}

const QString kTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);

} // namespace

class TstQtTranslation : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // An English system: the translation must not depend on the locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (!QFileInfo::exists(kTranslations + "/qtbase_zh_CN.qm"))
            QSKIP("qtbase_zh_CN.qm is not installed here (scripts/setup.sh installs it)");
    }

    void chineseTexts_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("txtStationID, a single-line box") << "txtStationID";
        QTest::newRow("txtState, the multi-line box") << "txtState";
    }
    void chineseTexts() {
        QFETCH(QString, control);
        std::unique_ptr<QTranslator> installed(installQtChineseTranslation(*qApp));
        QVERIFY(installed);
        QCOMPARE(okButtonText(), QStringLiteral("确定"));
        FrmMain window;
        QCOMPARE(contextMenuOf(window.control(control)),
                 (QStringList{"撤消(&U)", "重做(&R)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "删除",
                              "全选"}));
    }

    void missingTranslationLeavesQtTexts() {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QVERIFY(!installQtChineseTranslation(*qApp, empty.path()));
        QCOMPARE(okButtonText(), QStringLiteral("OK"));
        FrmMain window;
        QCOMPARE(contextMenuOf(window.control("txtStationID")).first(), QStringLiteral("&Undo"));
    }
};

QTEST_MAIN(TstQtTranslation)
#include "tst_qt_translation.moc"
