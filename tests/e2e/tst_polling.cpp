// Cyclic polling, stop and the active upload mode on a real timer and a real
// pseudo-terminal; waits follow the timer's own ticks, never fixed sleeps.
#include "tests/e2e/tool_rig.h"
#include "tests/support/pty_available.h"

#include <QtTest>

namespace {

// A gauge that answers a data query with count registers, the first of them value.
QByteArray dataReply(const QByteArray& request, int value) {
    const int count = static_cast<unsigned char>(request[5]);
    QByteArray body;
    body.append(request[0]).append('\x03').append(char(2 * count));
    for (int k = 0; k < count; ++k) {
        const int v = k == 0 ? value : 0xFFFF;
        body.append(char(v >> 8)).append(char(v & 0xFF));
    }
    return framed(body);
}

} // namespace

class TstPolling : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZR_REQUIRE_PTYS(); }
    void twoTicksCountThree() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.answerWith([](const QByteArray& r) { return dataReply(r, 42); });
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        QCOMPARE(tool.text("lblCounter"), QString("1"));
        QCOMPARE(tool.text("lblErrCounter"), QString("1"));
        QCOMPARE(tool.window->timerInterval(), 50);
        QVERIFY(waitTicks(*tool.window, 2));
        tool.click("cmdStopOnce");
        QCOMPARE(tool.text("lblCounter"), QString("3"));
        QTRY_COMPARE(tool.text("lblErrCounter"), QString("3"));
        QCOMPARE(tool.text("txtValue(0)"), QString("42"));
        QVERIFY(!tool.window->timerEnabled());
    }

    void intervalIsTheRoundedValue() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.type("txtTimerSet", "60000.6");
        tool.click("cmdOneM");
        QCOMPARE(tool.window->timerInterval(), 60001);
        QVERIFY(tool.window->timerEnabled());
        tool.type("txtTimerSet", "49");
        tool.click("cmdOneM");
        QCOMPARE(tool.answerer.texts(),
                 QStringList{"你输入的定时时长格式有误，应该为数字，值范围为50-60000!"});
        QCOMPARE(tool.window->timerInterval(), 60001); // still polling at the old interval
        QVERIFY(tool.window->timerEnabled());
        tool.click("cmdStopOnce");
    }

    void pollCountWrapsAfter65536() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.answerWith([](const QByteArray& r) { return dataReply(r, 1); });
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        tool.window->setCaption(Label::lblCounter, "65535");
        QVERIFY(waitTicks(*tool.window, 1));
        QCOMPARE(tool.text("lblCounter"), QString("65536"));
        QVERIFY(waitTicks(*tool.window, 1));
        QCOMPARE(tool.text("lblCounter"), QString("1"));
        tool.click("cmdStopOnce");
    }

    void stopLetsADueReplyThrough() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        QVERIFY(waitTicks(*tool.window, 1));
        const QByteArray request = tool.sent();
        QCOMPARE(request.size(), 8);
        tool.click("cmdStopOnce");
        QCOMPARE(tool.sentWithin(150), QByteArray()); // three intervals, nothing more sent
        tool.reply(dataReply(request, 77));
        QTRY_COMPARE(tool.text("txtValue(0)"), QString("77"));
    }

    void uploadModeShowsEveryBlockUntilTheNextPoll() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.click("Command1");
        QCOMPARE(tool.sentWithin(30), QByteArray());
        for (int value : {5, 6, 7}) {
            tool.reply(
                framed(QByteArray::fromHex("010306") +
                       QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(4, '0')) +
                       QByteArray::fromHex("0001FFFF")));
            QTRY_COMPARE(tool.text("txtValue(0)"), QString::number(value));
        }
        // One per frame, plus one each for register 1 (1); register 2 is 65535.
        QCOMPARE(tool.text("lblErrCounter"), QString("6"));
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        QVERIFY(waitTicks(*tool.window, 1));
        tool.click("cmdStopOnce");
        QCOMPARE(tool.port->rThreshold(), 7);
        QCOMPARE(int(tool.handlers->state().replyLength), 7);
    }

    void closedPortReportsOnceThenTicksGoQuiet() {
        ToolRig tool("4,19200\r\n", false);
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        QVERIFY(waitTicks(*tool.window, 4));
        tool.click("cmdStopOnce");
        QCOMPARE(tool.answerer.texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(tool.text("lblCounter"), QString("2"));
        QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
    }

    void wrongBoxDuringPollingShowsOneMessageAtATime() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.type("txtFunID", "x");
        tool.type("txtTimerSet", "50");
        // Each box stays open for up to 80 ms, longer than an interval.
        tool.answerer.setAnswerAfter(80);
        // Boxes piling up would never end by themselves: stop the poll so the test fails.
        QObject::connect(&tool.answerer, &ModalAnswerer::answered, tool.window, [&] {
            if (tool.answerer.messages().back().openBoxes > 1)
                tool.window->setTimerEnabled(false);
        });
        tool.click("cmdOneM");
        QVERIFY(waitTicks(*tool.window, 3));
        // The operator's own click shows the same message while the poll goes on.
        tool.click("comDoOnce");
        QVERIFY(waitTicks(*tool.window, 3));
        tool.click("cmdStopOnce");
        const QStringList texts = tool.answerer.texts();
        QVERIFY(!texts.isEmpty());
        QCOMPARE(texts.count("你输入的功能码格式有误!"), texts.size());
        // A tick that fell due while a box was open did not open a second one on top.
        for (const auto& m : tool.answerer.messages())
            QCOMPARE(m.openBoxes, 1);
        QCOMPARE(tool.sentWithin(20), QByteArray());
    }

    void unpluggedGaugeCanBeChosenAgain() {
        ToolRig tool;
        QVERIFY2(tool.valid(), "a pseudo-terminal could not be opened");
        tool.answerWith([](const QByteArray& r) { return dataReply(r, 9); });
        tool.type("txtTimerSet", "50");
        tool.click("cmdOneM");
        QVERIFY(waitTicks(*tool.window, 2));
        QTRY_COMPARE(tool.text("txtValue(0)"), QString("9"));

        tool.replacePeer(); // the old one vanishes, a new one appears behind COM4
        QTRY_VERIFY(!tool.port->portOpen());
        QVERIFY(waitTicks(*tool.window, 3));
        QCOMPARE(tool.answerer.texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(tool.window->frontLamp(), Lamp::imgNotConnected);
        QVERIFY(!tool.handlers->state().portReady);
        const QString counted = tool.text("lblCounter");
        QVERIFY(waitTicks(*tool.window, 2));
        QCOMPARE(tool.text("lblCounter"), counted); // quiet ticks neither count nor send
        QCOMPARE(tool.sentWithin(20), QByteArray());

        tool.answerWith([](const QByteArray& r) { return dataReply(r, 10); });
        tool.choosePort(3);
        QVERIFY(tool.port->portOpen());
        QVERIFY(waitTicks(*tool.window, 2));
        QTRY_COMPARE(tool.text("txtValue(0)"), QString("10"));
        QVERIFY(tool.text("lblCounter").toInt() > counted.toInt());
        tool.click("cmdStopOnce");
    }
};

QTEST_MAIN(TstPolling)
#include "tst_polling.moc"
