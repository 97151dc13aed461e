// The operator's buttons and the polling tick: input tests in order, counters, and
// what reaches the requests.
#include "core/window/operations.h"
#include "core/window/reply_handler.h"
#include "tests/support/fakes.h"

#include <QtTest>

namespace {

struct Rig {
    ExchangeState state;
    FakeView view;
    FakePort port;
    GaugeSession session{port, state};
    Requests requests{state, view, session};
    ReplyHandler replies{state, view, session};
    Operations ops{state, view, session, requests};
    Rig() {
        state.portReady = true;
        port.setOnComm([this] { session.MSComm1_OnComm(); });
    }
};

QStringList messages(const FakeView& v) {
    QStringList out;
    for (const auto& m : v.messageTexts())
        out << QString::fromStdString(m);
    return out;
}

} // namespace

class TstOperations : public QObject {
    Q_OBJECT
private slots:
    void singleQueryTestsBoxesInOrder_data() {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("length");
        QTest::addColumn<QString>("message"); // empty: sent
        const QString range = "你输入的数据长度格式有误,正确的值应该为1-24!";
        QTest::newRow("defaults") << "2"
                                  << "3"
                                  << "0"
                                  << "1"
                                  << "";
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << ""
                                   << "你输入的设备地址格式有误!";
        QTest::newRow("function letters") << "2"
                                          << "x"
                                          << ""
                                          << ""
                                          << "你输入的功能码格式有误!";
        // The length is tested before the start register.
        QTest::newRow("length and start bad") << "2"
                                              << "3"
                                              << "y"
                                              << "z"
                                              << "你输入的数据长度格式有误!";
        QTest::newRow("start bad") << "2"
                                   << "3"
                                   << "y"
                                   << "1"
                                   << "你输入的起始地址格式有误!";
        // The start register is tested before the length's range.
        QTest::newRow("start bad, length 25") << "2"
                                              << "3"
                                              << "y"
                                              << "25"
                                              << "你输入的起始地址格式有误!";
        QTest::newRow("length 0") << "2"
                                  << "3"
                                  << "0"
                                  << "0" << range;
        QTest::newRow("length 25") << "2"
                                   << "3"
                                   << "0"
                                   << "25" << range;
        QTest::newRow("length 0.9") << "2"
                                    << "3"
                                    << "0"
                                    << "0.9" << range;
        QTest::newRow("length 24.9") << "2"
                                     << "3"
                                     << "0"
                                     << "24.9"
                                     << "";
        QTest::newRow("length 1e400") << "2"
                                      << "3"
                                      << "0"
                                      << "1e400"
                                      << "你输入的数据长度格式有误!";
        QTest::newRow("station 300 not range tested") << "300"
                                                      << "3"
                                                      << "0"
                                                      << "1"
                                                      << "";
        QTest::newRow("hex station") << "0x10"
                                     << "3"
                                     << "0"
                                     << "1"
                                     << "你输入的设备地址格式有误!";
    }
    void singleQueryTestsBoxesInOrder() {
        QFETCH(QString, station);
        QFETCH(QString, function);
        QFETCH(QString, start);
        QFETCH(QString, length);
        QFETCH(QString, message);
        Rig r;
        r.view.type(Box::txtStationID, station.toStdString());
        r.view.type(Box::txtFunID, function.toStdString());
        r.view.type(Box::txtStartID, start.toStdString());
        r.view.type(Box::txtDataLength, length.toStdString());
        r.ops.comDoOnce_Click();
        QCOMPARE(messages(r.view), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(r.port.sent.size(), std::size_t(message.isEmpty() ? 1 : 0));
        // The single query leaves both counters alone.
        QCOMPARE(r.view.caption(Label::lblCounter), std::string("0"));
        QCOMPARE(r.view.box(Box::txtDataLength), length.toStdString());
    }

    void pollingInterval_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // -1: rejected
        QTest::newRow("49") << "49" << -1;
        QTest::newRow("49.9") << "49.9" << -1;
        QTest::newRow("50") << "50" << 50;
        QTest::newRow("1000") << "1000" << 1000;
        QTest::newRow("60000") << "60000" << 60000;
        QTest::newRow("60000.6") << "60000.6" << 60001;
        QTest::newRow("60001") << "60001" << -1;
        QTest::newRow("letters") << "abc" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("50.5 rounds to even") << "50.5" << 50;
    }
    void pollingInterval() {
        QFETCH(QString, text);
        QFETCH(int, interval);
        Rig r;
        r.view.setTimerInterval(777);
        r.view.setTimerEnabled(true); // a running poll goes on at its old interval
        r.state.eventCount = 40;
        r.view.setCaption(Label::lblCounter, "9");
        r.view.type(Box::txtTimerSet, text.toStdString());
        r.ops.cmdOneM_Click();
        // Counters are reset before the interval is tested.
        QCOMPARE(r.view.caption(Label::lblCounter), std::string("1"));
        QCOMPARE(r.view.caption(Label::lblErrCounter), std::string("1"));
        QCOMPARE(r.state.eventCount, 1);
        QVERIFY(r.view.timerEnabled());
        if (interval < 0) {
            QCOMPARE(messages(r.view),
                     QStringList{"你输入的定时时长格式有误，应该为数字，值范围为50-60000!"});
            QCOMPARE(r.view.timerInterval(), 777);
        } else {
            QVERIFY(r.view.messages.empty());
            QCOMPARE(r.view.timerInterval(), interval);
        }
        QVERIFY(r.port.sent.empty());
    }

    void twoTicksWithRepliesCountThree() {
        Rig r;
        r.ops.cmdOneM_Click();
        for (int tick = 0; tick < 2; ++tick) {
            r.ops.Timer2_Timer();
            r.port.receive({0x02, 0x03, 0x02, 0x00, 0x2A, 0x00, 0x00});
        }
        QCOMPARE(r.view.caption(Label::lblCounter), std::string("3"));
        QCOMPARE(r.view.caption(Label::lblErrCounter), std::string("3"));
        QCOMPARE(r.view.box(Box::txtValue, 0), std::string("42"));
        QCOMPARE(r.port.sent.size(), std::size_t(2));
    }

    void tickPollCount_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("sent");
        QTest::newRow("65534") << "65534" << true << "65535" << 1;
        QTest::newRow("65535") << "65535" << true << "65536" << 1;
        QTest::newRow("65536 wraps to 1") << "65536" << true << "1" << 1;
        QTest::newRow("not ready: no count") << "5" << false << "5" << 0;
        QTest::newRow("not ready: reset above 65535") << "65536" << false << "0" << 0;
    }
    void tickPollCount() {
        QFETCH(QString, before);
        QFETCH(bool, ready);
        QFETCH(QString, after);
        QFETCH(int, sent);
        Rig r;
        r.state.portReady = ready;
        r.view.setCaption(Label::lblCounter, before.toStdString());
        r.ops.Timer2_Timer();
        QCOMPARE(QString::fromStdString(r.view.caption(Label::lblCounter)), after);
        QCOMPARE(int(r.port.sent.size()), sent);
    }

    void tickRepairsDataLength_data() {
        QTest::addColumn<bool>("ready");
        QTest::newRow("ready") << true;
        QTest::newRow("not ready") << false;
    }
    void tickRepairsDataLength() {
        QFETCH(bool, ready);
        Rig r;
        r.state.portReady = ready;
        r.view.type(Box::txtDataLength, "abc");
        r.ops.Timer2_Timer();
        QCOMPARE(r.view.box(Box::txtDataLength), std::string("1"));
        if (ready) {
            QCOMPARE(r.port.sent.size(), std::size_t(1));
            QCOMPARE(int(r.port.sent[0][5]), 1);
        }
    }

    void tickWithClosedPortReportsOnceThenGoesQuiet() {
        Rig r;
        r.port.open = false;
        r.ops.cmdOneM_Click();
        r.ops.Timer2_Timer();
        r.ops.Timer2_Timer();
        r.ops.Timer2_Timer();
        QCOMPARE(messages(r.view), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(r.view.front(), Lamp::imgNotConnected);
        QCOMPARE(r.view.caption(Label::lblCounter), std::string("2"));
        QVERIFY(r.view.timerEnabled()); // a tick never stops the timer
    }

    void stopLeavesEverythingElse() {
        Rig r;
        r.ops.cmdOneM_Click();
        r.ops.Timer2_Timer();
        r.ops.cmdStopOnce_Click();
        QVERIFY(!r.view.timerEnabled());
        QCOMPARE(r.port.threshold, 7);
        // A reply still due is handled.
        r.port.receive({0x02, 0x03, 0x02, 0x01, 0x2C, 0x00, 0x00});
        QCOMPARE(r.view.box(Box::txtValue, 0), std::string("300"));
    }

    void uploadModeKeepsTheLastLength_data() {
        QTest::addColumn<int>("previous"); // 0 start-up, 2 parameter read, 5 address read
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("events");
        QTest::newRow("after start-up") << 0 << 11 << "5" << 3;
        QTest::newRow("after parameter read") << 2 << 7 << "5" << 1;
        QTest::newRow("after address read") << 5 << 7 << "5" << 1;
    }
    void uploadModeKeepsTheLastLength() {
        QFETCH(int, previous);
        QFETCH(int, length);
        QFETCH(QString, value);
        QFETCH(int, events);
        Rig r;
        r.state.replyLength = 11;
        if (previous == 2)
            r.ops.cmdREAD_Click(4);
        if (previous == 5)
            r.ops.cmdReadAdd_Click();
        r.port.buffer = {0x01, 0x02};
        const std::size_t sentBefore = r.port.sent.size();
        r.ops.Command1_Click();
        QVERIFY(r.port.buffer.empty());
        QCOMPARE(r.port.threshold, 11);
        QCOMPARE(r.state.replyKind, ReplyKind::Data);
        QCOMPARE(int(r.state.replyLength), length);
        QCOMPARE(r.port.sent.size(), sentBefore);
        r.state.eventCount = 0;
        r.port.receive({0x01, 0x03, 0x06, 0x00, 0x05, 0x00, 0x06, 0x00, 0x07, 0x00, 0x00});
        QCOMPARE(QString::fromStdString(r.view.box(Box::txtValue, 0)), value);
        QCOMPARE(r.state.eventCount, events);
    }

    void uploadModeEndsAtNextPoll() {
        Rig r;
        r.ops.Command1_Click();
        r.view.type(Box::txtDataLength, "3");
        r.ops.Timer2_Timer();
        QCOMPARE(int(r.state.replyLength), 11);
        QCOMPARE(r.port.threshold, 11);
        r.view.type(Box::txtDataLength, "1");
        r.ops.Timer2_Timer();
        QCOMPARE(int(r.state.replyLength), 7);
        QCOMPARE(r.port.threshold, 7);
    }

    void uploadModeOnClosedPortIsSilent() {
        Rig r;
        r.port.open = false;
        r.view.showLamp(Lamp::imgConnected);
        r.ops.Command1_Click();
        QVERIFY(r.view.messages.empty());
        QCOMPARE(r.view.front(), Lamp::imgConnected);
        QCOMPARE(r.state.replyKind, ReplyKind::Data);
    }

    void parameterWrite_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("frame"); // empty: "你输入的值有误!"
        QTest::newRow("65535") << "65535" << 4 << QByteArray::fromHex("02060A05FFFF");
        QTest::newRow("-65535") << "-65535" << 4 << QByteArray::fromHex("02060A050001");
        QTest::newRow("65535.001") << "65535.001" << 4 << QByteArray::fromHex("02060A05FFFF");
        QTest::newRow("above hint 5000") << "5000" << 4 << QByteArray::fromHex("02060A051388");
        QTest::newRow("row 5 1001.5") << "1001.5" << 5 << QByteArray::fromHex("02060A0603EA");
        QTest::newRow("-0.7") << "-0.7" << 5 << QByteArray::fromHex("02060A06FFFF");
        QTest::newRow("65536") << "65536" << 4 << QByteArray();
        QTest::newRow("-65536") << "-65536" << 4 << QByteArray();
        QTest::newRow("-0.3") << "-0.3" << 4 << QByteArray();
        QTest::newRow("empty") << "" << 4 << QByteArray();
        QTest::newRow("letters") << "abc" << 5 << QByteArray();
        QTest::newRow("1e400") << "1e400" << 5 << QByteArray();
    }
    void parameterWrite() {
        QFETCH(QString, text);
        QFETCH(int, row);
        QFETCH(QByteArray, frame);
        Rig r;
        r.view.type(Box::txtsetValue, text.toStdString(), row);
        r.ops.cmdSet_Click(row);
        if (frame.isEmpty()) {
            QCOMPARE(messages(r.view), QStringList{"你输入的值有误!"});
            QVERIFY(r.port.sent.empty());
            QCOMPARE(r.view.box(Box::txtCommand), std::string());
            return;
        }
        QVERIFY(r.view.messages.empty());
        QCOMPARE(r.port.sent.size(), std::size_t(1));
        QCOMPARE(Bytes(r.port.sent[0].begin(), r.port.sent[0].begin() + 6),
                 Bytes(frame.begin(), frame.end()));
        QCOMPARE(r.view.box(Box::txtsetValue, row), text.toStdString());
    }

    void parameterReadRecordsRowAndSendsWhateverTheBoxHolds() {
        Rig r;
        r.view.type(Box::txtsetValue, "junk", 5);
        r.ops.cmdREAD_Click(5);
        QCOMPARE(int(r.state.paramIndex), 5);
        QCOMPARE(r.port.sent.size(), std::size_t(1));
        QCOMPARE(int(r.port.sent[0][3]), 6);
        QCOMPARE(r.view.box(Box::txtsetValue, 5), std::string("junk"));
        // Overtaken by a poll, the reply is read as data and never reaches the row.
        r.ops.comDoOnce_Click();
        r.port.receive({0x02, 0x03, 0x02, 0x00, 0x07, 0x00, 0x00});
        QCOMPARE(r.view.box(Box::txtsetValue, 5), std::string("junk"));
        QCOMPARE(r.view.box(Box::txtValue, 0), std::string("7"));
    }

    void addressChange_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("message"); // empty: sent
        QTest::addColumn<QByteArray>("frame");
        const QString below = "请指定正确的设备地址，正确值范围为1-35";
        const QString above = "请指定正确的设备地址，正确值范围为1-35!";
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "你输入的原设备地址格式有误!" << QByteArray();
        QTest::newRow("new letters") << "1"
                                     << "x"
                                     << "你输入的目标设备地址格式有误!" << QByteArray();
        QTest::newRow("0 / 99") << "0"
                                << "99" << below << QByteArray();
        QTest::newRow("1 / 0.5") << "1"
                                 << "0.5" << below << QByteArray();
        QTest::newRow("1 / 36") << "1"
                                << "36" << above << QByteArray();
        QTest::newRow("1 / 249") << "1"
                                 << "249" << above << QByteArray();
        QTest::newRow("1 / 35") << "1"
                                << "35"
                                << "" << QByteArray::fromHex("01060B000023");
        QTest::newRow("1 / 35.9") << "1"
                                  << "35.9"
                                  << "" << QByteArray::fromHex("01060B000023");
        QTest::newRow("100 / 5") << "100"
                                 << "5"
                                 << "" << QByteArray::fromHex("64060B000005");
        QTest::newRow("256 / 5") << "256"
                                 << "5"
                                 << "你输入的原设备地址格式有误!" << QByteArray();
        QTest::newRow("1e400 / 5") << "1e400"
                                   << "5"
                                   << "你输入的原设备地址格式有误!" << QByteArray();
    }
    void addressChange() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, message);
        QFETCH(QByteArray, frame);
        Rig r;
        r.view.type(Box::txtSetID, current.toStdString(), 0);
        r.view.type(Box::txtSetID, next.toStdString(), 1);
        r.ops.cmdChangeID_Click();
        QCOMPARE(messages(r.view), message.isEmpty() ? QStringList{} : QStringList{message});
        if (frame.isEmpty()) {
            QVERIFY(r.port.sent.empty());
            return;
        }
        QCOMPARE(Bytes(r.port.sent.at(0).begin(), r.port.sent.at(0).begin() + 6),
                 Bytes(frame.begin(), frame.end()));
        // Only the reply writes the address boxes.
        QCOMPARE(r.view.box(Box::txtStationID), std::string("2"));
        QCOMPARE(r.view.box(Box::txtSetID, 0), current.toStdString());
    }

    void addressReadWorksWhateverTheBoxesHold() {
        Rig r;
        r.view.type(Box::txtSetID, "?", 0);
        r.view.type(Box::txtSetID, "", 1);
        r.ops.cmdReadAdd_Click();
        QCOMPARE(r.port.sent.size(), std::size_t(1));
        r.port.receive({0xFA, 0x25, 0x02, 0x07, 0x00, 0x00, 0x00});
        QCOMPARE(r.view.box(Box::txtSetID, 0), std::string("7"));
        QCOMPARE(r.view.box(Box::txtStationID), std::string("7"));
    }
};

QTEST_GUILESS_MAIN(TstOperations)
#include "tst_operations.moc"
