// Bad texts in every box against every button, and comm.set files that start-up cannot use:
// the message chosen for each, the exact frame where one still goes out, never a crash.
#include "core/window/core_texts.h"
#include "tests/e2e/linked_peer.h"
#include "tests/support/pty_available.h"

#include <QFileInfo>
#include <QtTest>

#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// What the rules need to know of a text; written by hand for each text of the table.
struct Reading {
    bool number = false;
    // Whole part; for every text here it is also the rounded value.
    double whole = 0;
    // The register word of a parameter write, -1 where the write is refused.
    int word = -1;
};

struct BadText {
    const char* name;
    QString text;
    Reading reading;
};

QList<BadText> badTexts() {
    const Reading notANumber{};
    return {
        {"empty", "", notANumber},
        {"blanks", "   ", notANumber},
        {"letters", "abc", notANumber},
        {"1e400", "1e400", notANumber}, // beyond double's range
        {"-0", "-0", {true, -0.0, 0}},
        {"-1", "-1", {true, -1, 0xFFFF}},
        {"1e300", "1e300", {true, 1e300, -1}},
        {"0x10", "0x10", notANumber},
        {"1,5", "1,5", notANumber},
        {"1 MB of digits", QString(1 << 20, '1'), notANumber},
        {"fullwidth 12", "１２", notANumber},
        {"rain", "雨", notANumber},
    };
}

const QStringList kBoxes{"txtStationID",   "txtFunID",    "txtStartID",
                         "txtDataLength",  "txtTimerSet", "txtsetValue(4)",
                         "txtsetValue(5)", "txtSetID(0)", "txtSetID(1)"};

// The boxes as start-up leaves them.
Reading defaultReading(const QString& box) {
    if (box == "txtFunID")
        return {true, 3, 3};
    if (box == "txtStartID" || box == "txtsetValue(5)")
        return {true, 0, 0};
    if (box == "txtTimerSet" || box == "txtsetValue(4)")
        return {true, 1000, 1000};
    return {true, 1, 1};
}

// A whole number as a guarded frame byte: 0 when it does not fit.
char guarded(const Reading& r, int add = 0) {
    if (!r.number)
        return 0;
    const double v = r.whole + add;
    return v >= 0 && v <= 255 ? char(int(v)) : char(0);
}

bool fitsByte(const Reading& r) {
    return r.number && r.whole >= 0 && r.whole <= 255;
}

struct Outcome {
    QByteArray frame; // empty: nothing may go out
    QString message;
    bool polling = false;
};

Outcome sends(const QByteArray& frame) {
    Outcome o;
    o.frame = frame;
    return o;
}
Outcome says(const char* message) {
    Outcome o;
    o.message = message;
    return o;
}

const QByteArray kAddressRead = QByteArray::fromHex("FA250200000199FE");

Outcome outcomeOf(const QString& button, const std::function<Reading(const QString&)>& read) {
    const Reading station = read("txtStationID");
    const Reading function = read("txtFunID");
    const Reading start = read("txtStartID");
    const Reading length = read("txtDataLength");
    const auto body = [](std::initializer_list<char> bytes) {
        return framed(QByteArray(bytes.begin(), qsizetype(bytes.size())));
    };
    if (button == "comDoOnce") {
        if (!station.number)
            return says(texts::kBadStation);
        if (!function.number)
            return says(texts::kBadFunction);
        if (!length.number)
            return says(texts::kBadLength);
        if (!start.number)
            return says(texts::kBadStart);
        if (length.whole < 1 || length.whole > 24)
            return says(texts::kLengthRange);
        return sends(
            body({guarded(station), guarded(function), 0, guarded(start), 0, guarded(length)}));
    }
    if (button == "cmdOneM") {
        const Reading interval = read("txtTimerSet");
        if (!interval.number || interval.whole < 50 || interval.whole > 60000)
            return says(texts::kBadInterval);
        Outcome o;
        o.polling = true;
        return o;
    }
    if (button.startsWith("cmdREAD")) {
        const int row = button.mid(8, 1).toInt();
        return sends(body({guarded(station), guarded(function), 0, guarded(start, row + 1), 0, 1}));
    }
    if (button.startsWith("cmdSet")) {
        const int row = button.mid(7, 1).toInt();
        const int word = read(QString("txtsetValue(%1)").arg(row)).word;
        if (word < 0)
            return says(texts::kBadValue);
        if (!fitsByte(station))
            return says(texts::kBadStation);
        return sends(body({guarded(station), 6, 0x0A, char(row + 1), char(word >> 8), char(word)}));
    }
    if (button == "cmdChangeID") {
        const Reading a = read("txtSetID(0)");
        const Reading b = read("txtSetID(1)");
        if (!a.number)
            return says(texts::kBadCurrentAddress);
        if (!b.number)
            return says(texts::kBadNewAddress);
        if (a.whole < 1 || b.whole < 1)
            return says(texts::kAddressBelowOne);
        if (b.whole > 35)
            return says(texts::kAddressAbove35);
        if (a.whole > 255)
            return says(texts::kBadCurrentAddress);
        return sends(body({guarded(a), 6, 0x0B, 0, 0, guarded(b)}));
    }
    if (button == "cmdReadAdd")
        return sends(kAddressRead);
    return {}; // "主动上传模式" and "停止" send nothing and say nothing
}

enum class Setup { Content, Unreadable, Directory, ReadOnlyDirectory };

bool isRoot() {
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

QString startupReport(int port) {
    return QString(texts::kStartupFailedBefore) + QString::number(port) +
           texts::kStartupFailedAfter;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TstBadInput : public QObject {
    Q_OBJECT

    // One window for the whole table, put back to its opening texts before each row.
    std::unique_ptr<ToolRig> m_tool;
    QHash<QString, QString> m_openingTexts;

private slots:
    void initTestCase() { ZR_REQUIRE_PTYS(); }
    void init() {
        // Only the table shares a window. Other tests build their own, and two answerers
        // would race for the same message box.
        if (QByteArray(QTest::currentTestFunction()) != "badTextInEveryBox") {
            m_tool.reset();
            return;
        }
        if (!m_tool) {
            m_tool = std::make_unique<ToolRig>();
            QVERIFY2(m_tool->valid(), "a pseudo-terminal could not be opened");
            QVERIFY(m_tool->port->portOpen());
            for (const QString& box : kBoxes)
                m_openingTexts[box] = m_tool->text(box);
        }
        m_tool->window->setTimerEnabled(false);
        for (const QString& box : kBoxes)
            m_tool->type(box, m_openingTexts[box]);
        // Whatever an earlier row left on the line (one that failed halfway) ends before
        // this address read, so each row starts on a quiet line.
        m_tool->click("cmdReadAdd");
        QByteArray left;
        const QDeadlineTimer deadline(2000);
        while (!left.endsWith(kAddressRead) && !deadline.hasExpired())
            left += m_tool->peer().readAll(int(qMax<qint64>(1, deadline.remainingTime())), 1);
        QVERIFY(left.endsWith(kAddressRead));
        m_tool->answerer.clear();
    }
    void cleanupTestCase() { m_tool.reset(); }

    void badTextInEveryBox_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("boxes"); // those that hold the bad text
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("polling");
        struct Button {
            const char* label;
            QString name;
            QStringList reads;
        };
        const QList<Button> buttons{
            {"单次", "comDoOnce", {"txtStationID", "txtFunID", "txtStartID", "txtDataLength"}},
            {"循环", "cmdOneM", {"txtTimerSet"}},
            {"读出(4)", "cmdREAD(4)", {"txtStationID", "txtFunID", "txtStartID"}},
            {"读出(5)", "cmdREAD(5)", {"txtStationID", "txtFunID", "txtStartID"}},
            {"设置(4)", "cmdSet(4)", {"txtsetValue(4)", "txtStationID"}},
            {"设置(5)", "cmdSet(5)", {"txtsetValue(5)", "txtStationID"}},
            {"读地址", "cmdReadAdd", {}},
            {"执行", "cmdChangeID", {"txtSetID(0)", "txtSetID(1)"}},
            {"主动上传模式", "Command1", {}},
            {"停止", "cmdStopOnce", {}},
        };
        for (const BadText& bad : badTexts()) {
            for (const Button& b : buttons) {
                QList<QPair<QString, QStringList>> cases;
                for (const QString& box : b.reads)
                    cases << qMakePair(box, QStringList{box});
                QStringList others = kBoxes;
                for (const QString& box : b.reads)
                    others.removeAll(box);
                // The boxes a button does not read must not matter, however bad. A megabyte
                // in nine boxes at once costs a second a row and finds nothing new.
                const bool huge = bad.text.size() > 1000;
                if (!huge || b.reads.isEmpty())
                    cases << qMakePair(QString(b.reads.isEmpty() ? "every box" : "other boxes"),
                                       others);
                // With several read, the first test in order decides.
                if (!huge && b.reads.size() >= 2)
                    cases << qMakePair(QString("every box"), kBoxes);
                for (const auto& [what, boxes] : cases) {
                    const auto read = [&](const QString& box) {
                        return boxes.contains(box) ? bad.reading : defaultReading(box);
                    };
                    const Outcome o = outcomeOf(b.name, read);
                    QTest::addRow("%s %s %s", b.label, qPrintable(what), bad.name)
                        << b.name << boxes << bad.text << o.frame << o.message << o.polling;
                }
            }
        }
    }
    void badTextInEveryBox() {
        QFETCH(QString, button);
        QFETCH(QStringList, boxes);
        QFETCH(QString, text);
        QFETCH(QByteArray, frame);
        QFETCH(QString, message);
        QFETCH(bool, polling);
        ToolRig& tool = *m_tool;
        for (const QString& box : boxes)
            tool.type(box, text);
        const QString commandBefore = tool.text("txtCommand");
        const Lamp lampBefore = tool.window->frontLamp();

        tool.click(button);

        QCOMPARE(tool.answerer.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (frame.isEmpty()) {
            QCOMPARE(tool.text("txtCommand"), commandBefore);
            QCOMPARE(tool.window->frontLamp(), lampBefore);
        } else {
            QCOMPARE(tool.text("txtCommand"), QString(hexOf(frame) + ' '));
        }
        QCOMPARE(tool.window->timerEnabled(), polling);
        if (button == "cmdOneM") {
            QCOMPARE(tool.text("lblCounter"), QString("1"));
            QCOMPARE(tool.text("lblErrCounter"), QString("1"));
        }
        if (button == "Command1")
            QCOMPARE(tool.port->rThreshold(), 11);
        for (const QString& box : boxes)
            QVERIFY2(tool.text(box) == text, qPrintable(box)); // the operator's text stays

        // The address read always sends the same 8 bytes: whatever comes before them on the
        // line is what the button sent, so nothing can hide behind a short wait.
        tool.click("cmdReadAdd");
        QCOMPARE(hexOf(tool.sent(int(frame.size()) + 8)), hexOf(frame + kAddressRead));
        QCOMPARE(tool.answerer.count(), message.isEmpty() ? 0 : 1);
    }

    void commSetThatStartUpCannotUse_data() {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("startupMessage"); // empty: none, the saved port opens
        QTest::addColumn<QString>("rate");           // chosen in Combo2 after start-up
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QByteArray>("fileAfterSave"); // empty: still a directory
        const QString portZero = startupReport(0);
        const QByteArray good = "4,19200\r\n";
        QByteArray textAfterGoodLine = good;
        while (textAfterGoodLine.size() < (1 << 20))
            textAfterGoodLine += "port 4 at 19200 baud, the gauge on the roof\r\n";

        // Nor writable: the save keeps the file's mode, so it leaves the file alone.
        QTest::newRow("unreadable, mode 000")
            << Setup::Unreadable << good << portZero << "9600" << false << good;
        QTest::newRow("a directory in its place")
            << Setup::Directory << QByteArray() << portZero << "9600" << false << QByteArray();
        QTest::newRow("binary junk 00FF7F80FE0D0A2C")
            << Setup::Content << QByteArray::fromHex("00FF7F80FE0D0A2C0031") << portZero << "9600"
            << true << QByteArray("4,9600\r\n");
        QTest::newRow("1 MB of letters") << Setup::Content << QByteArray(1 << 20, 'x') << portZero
                                         << "9600" << true << QByteArray("4,9600\r\n");
        QTest::newRow("1 MB of digits") << Setup::Content << QByteArray(1 << 20, '4') << portZero
                                        << "9600" << true << QByteArray("4,9600\r\n");
        // Whatever follows the second item is ignored, however much of it there is.
        QTest::newRow("a good line, then 1 MB of text") << Setup::Content << textAfterGoodLine << ""
                                                        << "19200" << true << good;
        // comm.set itself is writable, so it is rewritten in place.
        QTest::newRow("read-only program directory") << Setup::ReadOnlyDirectory << good << ""
                                                     << "19200" << true << good;
    }
    void commSetThatStartUpCannotUse() {
        QFETCH(Setup, setup);
        QFETCH(QByteArray, content);
        QFETCH(QString, startupMessage);
        QFETCH(QString, rate);
        QFETCH(bool, saved);
        QFETCH(QByteArray, fileAfterSave);
        if ((setup == Setup::Unreadable || setup == Setup::ReadOnlyDirectory) && isRoot())
            QSKIP("permissions do not bind root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        PtyPeer peer;
        QVERIFY2(peer.isValid(), "a pseudo-terminal could not be opened");
        QVERIFY(peer.linkAs(dir.path(), "COM4"));
        const QString file = dir.filePath("comm.set");
        if (setup == Setup::Directory) {
            QVERIFY(QDir(dir.path()).mkdir("comm.set"));
        } else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        // Put back before the directory is removed, whatever the outcome.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.path(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        });
        if (setup == Setup::Unreadable)
            QVERIFY(QFile::setPermissions(file, {}));
        if (setup == Setup::ReadOnlyDirectory)
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));

        ToolInDir tool(dir.path());
        QCOMPARE(tool.answerer.texts(),
                 startupMessage.isEmpty() ? QStringList{} : QStringList{startupMessage});
        if (!startupMessage.isEmpty()) {
            QCOMPARE(tool.answerer.titles(), QStringList{texts::kStartupFailedTitle});
            QCOMPARE(tool.answerer.messages()[0].icon, QMessageBox::NoIcon);
            QVERIFY(!tool.handlers->state().portReady);
        }
        QCOMPARE(tool.port->portOpen(), startupMessage.isEmpty());
        QCOMPARE(qobject_cast<QComboBox*>(tool.control("Combo2"))->currentText(), rate);
        QCOMPARE(tool.handlers->state().replyLength, 11);

        // The window is usable: the operator chooses the port and queries.
        tool.answerer.clear();
        tool.choosePort(3);
        QVERIFY(tool.port->portOpen());
        QCOMPARE(peer.lineSettings(), rate + ",N,8,1");
        tool.click("comDoOnce");
        QCOMPARE(hexOf(peer.readAll(2000, 8)), hexOf(QByteArray::fromHex("010300000001840A")));
        QVERIFY(tool.answerer.texts().isEmpty());

        tool.click("cmdCom");
        QCOMPARE(tool.answerer.texts(), QStringList{saved ? texts::kSaved : texts::kSaveFailed});
        QCOMPARE(tool.answerer.titles(), QStringList{texts::kSaveTitle});
        QCOMPARE(tool.answerer.messages()[0].icon,
                 saved ? QMessageBox::NoIcon : QMessageBox::Warning);
        QVERIFY(tool.port->portOpen());
        if (fileAfterSave.isEmpty()) {
            QVERIFY(QFileInfo(file).isDir());
        } else {
            // Readable again, to compare what it holds.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), fileAfterSave);
        }
        // No temporary file is left beside it.
        QCOMPARE(QDir(dir.path())
                     .entryList({"comm.set*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList{"comm.set"});
    }
};

QTEST_MAIN(TstBadInput)
#include "tst_bad_input.moc"
