// Every button of the window against a pseudo-terminal peer: the exact bytes on the
// wire, the hex text, the lamp, and what a scripted reply then shows.
#include "tests/e2e/tool_rig.h"
#include "tests/support/pty_available.h"

#include <QtTest>

namespace {

using Texts = QList<QPair<QString, QString>>;

} // namespace

Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(Lamp)

class TstButtons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZR_REQUIRE_PTYS(); }
    void startUpOpensTheSavedPort() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        QVERIFY(tool.port->portOpen());
        QCOMPARE(tool.peer().lineSettings(), QString("19200,N,8,1"));
        QCOMPARE(tool.text("txtStationID"), QString("1"));
        QCOMPARE(qobject_cast<QComboBox*>(tool.control("Combo1"))->currentText(), QString("COM4"));
        QCOMPARE(qobject_cast<QComboBox*>(tool.control("Combo2"))->currentText(), QString("19200"));
        QCOMPARE(tool.port->rThreshold(), 11);
        QCOMPARE(int(tool.handlers->state().replyLength), 11);
        QVERIFY(tool.handlers->state().portReady);
        QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
        QVERIFY(tool.answerer.messages().isEmpty());
        // Right after start-up an 11-byte block is only shown as text.
        tool.reply(QByteArray::fromHex("01030600050006000700AA"));
        QTRY_COMPARE(tool.text("txtState"), QString(" 01 03 06 00 05 00 06 00 07 00 AA"));
        QCOMPARE(tool.text("txtValue(0)"), QString("0"));
        QCOMPARE(tool.window->frontLamp(), Lamp::imgConnected);
        QCOMPARE(tool.text("lblErrCounter"), QString("1"));
    }

    void buttons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<Texts>("typed");
        QTest::addColumn<QByteArray>("frame"); // empty: nothing may go out
        QTest::addColumn<QString>("message");  // empty: no message
        QTest::addColumn<Lamp>("lamp");        // in front after sending
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<Texts>("shown"); // texts after the reply
        const auto Y = Lamp::ImgYellow;
        const auto G = Lamp::imgConnected;
        const auto R = Lamp::imgNotConnected;
        const QString lengthRange = "你输入的数据长度格式有误,正确的值应该为1-24!";

        QTest::newRow("单次 010300000001840A")
            << "comDoOnce" << Texts{} << QByteArray::fromHex("010300000001840A") << "" << Y
            << framedHex("010302012C") << Texts{{"txtValue(0)", "300"}, {"lblErrCounter", "1"}};
        QTest::newRow("单次 length 24")
            << "comDoOnce" << Texts{{"txtDataLength", "24"}} << framedHex("010300000018") << "" << Y
            << QByteArray() << Texts{};
        QTest::newRow("单次 length 24.9")
            << "comDoOnce" << Texts{{"txtDataLength", "24.9"}} << framedHex("010300000018") << ""
            << Y << QByteArray() << Texts{};
        QTest::newRow("单次 length 0")
            << "comDoOnce" << Texts{{"txtDataLength", "0"}} << QByteArray() << lengthRange << R
            << QByteArray() << Texts{};
        QTest::newRow("单次 length 25")
            << "comDoOnce" << Texts{{"txtDataLength", "25"}} << QByteArray() << lengthRange << R
            << QByteArray() << Texts{};
        // Three registers: 12, 65535, 40 -> one count for the event, one for register 2.
        QTest::newRow("单次 three registers")
            << "comDoOnce" << Texts{{"txtDataLength", "3"}} << framedHex("010300000003") << "" << Y
            << framedHex("010306000CFFFF0028")
            << Texts{{"txtValue(0)", "12"}, {"lblErrCounter", "2"}};
        QTest::newRow("单次 station 300 goes to 0")
            << "comDoOnce" << Texts{{"txtStationID", "300"}} << framedHex("000300000001") << "" << Y
            << QByteArray() << Texts{};

        QTest::newRow("读出(4) 010300050001")
            << "cmdREAD(4)" << Texts{} << framedHex("010300050001") << "" << Y
            << framedHex("01030203E8")
            << Texts{{"txtsetValue(4)", "1000"}, {"txtsetValue(5)", "0"}};
        QTest::newRow("读出(5)") << "cmdREAD(5)" << Texts{{"txtsetValue(5)", "junk"}}
                                 << framedHex("010300060001") << "" << Y << framedHex("0103020007")
                                 << Texts{{"txtsetValue(5)", "7"}, {"txtsetValue(4)", "1000"}};

        const auto write = [&](const char* name, const char* value, const char* hex) {
            QTest::newRow(name) << "cmdSet(4)" << Texts{{"txtsetValue(4)", value}}
                                << (hex ? framedHex(hex) : QByteArray())
                                << (hex ? "" : "你输入的值有误!") << (hex ? G : R)
                                << (hex ? framedHex(hex).left(6) : QByteArray()) << Texts{};
        };
        write("设置 65535", "65535", "01060A05FFFF");
        write("设置 -65535", "-65535", "01060A050001");
        write("设置 65535.001", "65535.001", "01060A05FFFF");
        write("设置 65536", "65536", nullptr);
        write("设置 -65536", "-65536", nullptr);
        write("设置 1000.5", "1000.5", "01060A0503E8");
        write("设置 1001.5", "1001.5", "01060A0503EA");
        write("设置 -0.7", "-0.7", "01060A05FFFF");
        write("设置 -0.3", "-0.3", nullptr);
        write("设置 empty", "", nullptr);

        QTest::newRow("读地址 FA250200000199FE")
            << "cmdReadAdd" << Texts{} << QByteArray::fromHex("FA250200000199FE") << "" << G
            << framedHex("FA25020500") << Texts{{"txtSetID(0)", "5"}, {"txtStationID", "5"}};

        const auto change = [&](const char* name, const char* a, const char* b, const char* hex,
                                const QString& msg) {
            QTest::newRow(name) << "cmdChangeID" << Texts{{"txtSetID(0)", a}, {"txtSetID(1)", b}}
                                << (hex ? framedHex(hex) : QByteArray()) << msg << (hex ? G : R)
                                << (hex ? framedHex(hex).left(4) + QByteArray::fromHex("0000")
                                        : QByteArray())
                                << Texts{};
        };
        const QString below = "请指定正确的设备地址，正确值范围为1-35";
        const QString above = "请指定正确的设备地址，正确值范围为1-35!";
        change("执行 0/99", "0", "99", nullptr, below);
        change("执行 1/35", "1", "35", "01060B000023", "");
        change("执行 1/35.9", "1", "35.9", "01060B000023", "");
        change("执行 1/36", "1", "36", nullptr, above);
        change("执行 100/5", "100", "5", "64060B000005", "");
        change("执行 1/0.5", "1", "0.5", nullptr, below);
        change("执行 empty", "", "", nullptr, "你输入的原设备地址格式有误!");
    }
    void buttons() {
        QFETCH(QString, button);
        QFETCH(Texts, typed);
        QFETCH(QByteArray, frame);
        QFETCH(QString, message);
        QFETCH(Lamp, lamp);
        QFETCH(QByteArray, reply);
        QFETCH(Texts, shown);
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        for (const auto& [name, text] : typed)
            tool.type(name, text);
        tool.click(button);

        QCOMPARE(tool.answerer.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (frame.isEmpty()) {
            QCOMPARE(tool.sentWithin(50), QByteArray());
            QCOMPARE(tool.text("txtCommand"), QString());
            QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
            return;
        }
        QCOMPARE(hexOf(tool.sent()), hexOf(frame));
        QCOMPARE(tool.text("txtCommand"), QString(hexOf(frame) + ' '));
        QCOMPARE(tool.window->frontLamp(), lamp);
        if (reply.isEmpty())
            return;
        tool.reply(reply);
        QTRY_COMPARE(tool.text("txtState"), QString(' ' + hexOf(reply)));
        for (const auto& [name, text] : shown)
            QCOMPARE(tool.text(name), text);
        QCOMPARE(tool.window->frontLamp(), Lamp::imgConnected);
    }

    void addressChangeChangesNothingUntilTheReply() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.type("txtSetID(1)", "7");
        tool.click("cmdChangeID");
        QCOMPARE(hexOf(tool.sent()), hexOf(framedHex("01060B000007")));
        QCOMPARE(tool.text("txtStationID"), QString("1"));
        QCOMPARE(tool.text("txtSetID(0)"), QString("1"));
        // A gauge that echoes the request puts the register's low byte, 0, in both.
        tool.reply(framedHex("01060B000007"));
        QTRY_COMPARE(tool.text("txtSetID(0)"), QString("0"));
        QCOMPARE(tool.text("txtStationID"), QString("0"));
    }

    void lateReplyIsReadAsAReplyToTheLaterRequest() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.click("cmdREAD(4)");
        QCOMPARE(tool.sent().size(), 8);
        tool.click("comDoOnce");
        QCOMPARE(tool.sent().size(), 8);
        tool.reply(framedHex("01030200FA")); // the parameter read's answer, late
        QTRY_COMPARE(tool.text("txtValue(0)"), QString("250"));
        QCOMPARE(tool.text("txtsetValue(4)"), QString("1000"));
    }

    void replyInPiecesIsCollected() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.click("comDoOnce");
        QCOMPARE(tool.sent().size(), 8);
        const QByteArray reply = framedHex("0103020101");
        tool.reply(reply.left(3));
        QCOMPARE(tool.sentWithin(30), QByteArray());
        QCOMPARE(tool.text("txtState"), QString());
        tool.reply(reply.mid(3));
        QTRY_COMPARE(tool.text("txtValue(0)"), QString("257"));
        QCOMPARE(tool.text("txtState"), QString(' ' + hexOf(reply)));
    }

    void closedPortReportsOnFirstRequestOnly_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("单次") << "comDoOnce"
                              << "打开串口出错，请确定串口是否已被占用";
        QTest::newRow("读出") << "cmdREAD(5)"
                              << "打开串口出错，请确定串口是否已被占用";
        QTest::newRow("读地址") << "cmdReadAdd"
                                << "";
        QTest::newRow("设置") << "cmdSet(4)"
                              << "";
    }
    void closedPortReportsOnFirstRequestOnly() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        // No COM4 link: /dev/ttyS3 stands in, which does not open here.
        ToolRig tool("4,19200\r\n", false);
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        QVERIFY(!tool.port->portOpen());
        QVERIFY(tool.handlers->state().portReady); // the opening step was reached
        QVERIFY(tool.answerer.messages().isEmpty());
        tool.click(button);
        QCOMPARE(tool.answerer.texts(), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
        QCOMPARE(tool.handlers->state().portReady, message.isEmpty());
    }
};

QTEST_MAIN(TstButtons)
#include "tst_buttons.moc"
