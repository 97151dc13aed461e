// The port and baud-rate lists worked with keys and the mouse, then "保存设置": typed text
// selects no entry, only an entry chosen from the list does, and that is what is opened
// and saved.
#include "core/window/core_texts.h"
#include "tests/e2e/tool_rig.h"
#include "tests/support/list_operator.h"
#include "tests/support/pty_available.h"

#include <QtTest>

namespace {

QByteArray commSetIn(const QString& programDir) {
    QFile f(QDir(programDir).filePath("comm.set"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// "type TEXT" or "choose POSITION" (a click in the drop-down); empty: leave the list alone.
void work(QComboBox* list, const QString& action) {
    if (action.startsWith("type "))
        listOperator::type(list, action.mid(5));
    else if (action.startsWith("choose "))
        QVERIFY(listOperator::clickInDropDown(list, action.mid(7).toInt()));
}

} // namespace

class TstLists : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZR_REQUIRE_PTYS(); }
    void saveTakesOnlyChosenEntries_data() {
        QTest::addColumn<QString>("port");     // what the operator does in Combo1
        QTest::addColumn<QString>("rate");     // what the operator does in Combo2
        QTest::addColumn<bool>("pressReturn"); // in the list worked last
        QTest::addColumn<int>("portChoices");  // times Combo1_Click ran
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line"); // empty: the port stays closed
        QTest::addColumn<QByteArray>("commSet");
        const QByteArray untouched = "4,19200\r\n";

        QTest::newRow("typed COM9, Return")
            << "type COM9"
            << "" << true << 0 << texts::kChoosePort << "" << untouched;
        QTest::newRow("typed COM9, straight to the button")
            << "type COM9"
            << "" << false << 0 << texts::kChoosePort << "" << untouched;
        // The text of the entry that was selected still selects nothing once typed.
        QTest::newRow("typed COM4 over the selected COM4")
            << "type COM4"
            << "" << true << 0 << texts::kChoosePort << "" << untouched;
        // With no baud entry selected the first one, 4800, is taken.
        QTest::newRow("COM4 chosen, typed 9600") << "choose 3"
                                                 << "type 9600" << true << 1 << texts::kSaved
                                                 << "4800,N,8,1" << QByteArray("4,4800\r\n");
        QTest::newRow("COM4 chosen, typed 19200 over the selected 19200")
            << "choose 3"
            << "type 19200" << false << 1 << texts::kSaved << "4800,N,8,1"
            << QByteArray("4,4800\r\n");
        QTest::newRow("COM4 chosen, 9600 chosen") << "choose 3"
                                                  << "choose 1" << false << 1 << texts::kSaved
                                                  << "9600,N,8,1" << QByteArray("4,9600\r\n");
    }
    void saveTakesOnlyChosenEntries() {
        QFETCH(QString, port);
        QFETCH(QString, rate);
        QFETCH(bool, pressReturn);
        QFETCH(int, portChoices);
        QFETCH(QString, message);
        QFETCH(QString, line);
        QFETCH(QByteArray, commSet);

        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        // Shown, so that the click on the button takes the focus from the list as it does
        // for the operator.
        tool.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool.window));
        QVERIFY(tool.port->portOpen());
        QSignalSpy portChosen(tool.window, &FrmMain::combo1Chosen);

        auto* combo1 = qobject_cast<QComboBox*>(tool.control("Combo1"));
        auto* combo2 = qobject_cast<QComboBox*>(tool.control("Combo2"));
        work(combo1, port);
        work(combo2, rate);
        if (pressReturn)
            QTest::keyClick((rate.isEmpty() ? combo1 : combo2)->lineEdit(), Qt::Key_Return);
        QCOMPARE(tool.answerer.count(), 0);
        QCOMPARE(portChosen.count(), portChoices);

        tool.click("cmdCom");
        QCOMPARE(portChosen.count(), portChoices); // leaving the list chose nothing either
        QCOMPARE(tool.answerer.texts(), QStringList{message});
        QCOMPARE(tool.port->portOpen(), !line.isEmpty());
        if (!line.isEmpty())
            QCOMPARE(tool.peer().lineSettings(), line);
        QCOMPARE(commSetIn(tool.programDir()), commSet);
    }

    // Typing inside the text of a chosen entry: the entry is let go, and the keys land
    // where the cursor is, as in any text box.
    void typingInAChosenEntryKeepsTheCursor_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("position"); // the entry chosen
        QTest::addColumn<int>("left");     // Left presses from the end
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::newRow("COM14, 2 before the 4") << "Combo1" << 13 << 1 << "2"
                                               << "COM124" << 5;
        QTest::newRow("COM14, 25 after COM") << "Combo1" << 13 << 2 << "25"
                                             << "COM2514" << 5;
        QTest::newRow("COM14, 0 at the end") << "Combo1" << 13 << 0 << "0"
                                             << "COM140" << 6;
        QTest::newRow("9600, 1 at the start") << "Combo2" << 1 << 4 << "1"
                                              << "19600" << 1;
    }
    void typingInAChosenEntryKeepsTheCursor() {
        QFETCH(QString, list);
        QFETCH(int, position);
        QFETCH(int, left);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QFETCH(int, cursor);
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool.window));
        auto* combo = qobject_cast<QComboBox*>(tool.control(list));
        QVERIFY(listOperator::clickInDropDown(combo, position));
        QCOMPARE(combo->currentIndex(), position);
        QLineEdit* edit = combo->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_End);
        for (int i = 0; i < left; ++i)
            QTest::keyClick(edit, Qt::Key_Left);
        QTest::keyClicks(edit, keys);
        QCOMPARE(edit->text(), text);
        QCOMPARE(edit->cursorPosition(), cursor);
        QCOMPARE(combo->currentIndex(), -1);
    }
};

QTEST_MAIN(TstLists)
#include "tst_lists.moc"
