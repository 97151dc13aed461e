#include "core/protocol/hex_text.h"
// Reply handling: a block is read by position under the kind and length that the
// last request left; nothing beyond the block is ever read.
#include "core/window/reply_handler.h"
#include "tests/support/fakes.h"

#include <QtTest>

#include <climits>

namespace {
Bytes bytesOf(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}
} // namespace

class TstReplyHandler : public QObject {
    Q_OBJECT
private slots:
    void blocks_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("replyKind");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("paramIndex");
        QTest::addColumn<QString>("value");   // txtValue(0)
        QTest::addColumn<int>("events");      // eventCount after the event
        QTest::addColumn<QString>("param4");  // txtsetValue(4)
        QTest::addColumn<QString>("param5");  // txtsetValue(5)
        QTest::addColumn<QString>("address"); // txtSetID(0) and txtStationID, "-" unchanged
        auto row = [](const char* name, const char* hexBlock, int kind, int len, int idx,
                      QString value, int events, QString p4, QString p5, QString addr) {
            QTest::newRow(name) << QByteArray::fromHex(hexBlock) << kind << len << idx << value
                                << events << p4 << p5 << addr;
        };
        // Fresh start: replyKind None, length 11 — shown as text only.
        row("None 01030600010002000338E0", "01030600010002000338E0", 0, 11, 0, "0", 1, "-", "-",
            "-");
        row("Data 010302012CB809", "010302012CB809", 1, 7, 0, "300", 1, "-", "-", "-");
        row("Data 010302FFFFB9F4", "010302FFFFB9F4", 1, 7, 0, "65535", 1, "-", "-", "-");
        // Registers 12, 65535, 40: one extra count, for the third register only.
        row("Data 010306000CFFFF0028xxxx", "010306000CFFFF00280000", 1, 11, 0, "12", 2, "-", "-",
            "-");
        // A longer block than expected: only the expected registers are read.
        row("Data long 010302000700010002", "010302000700010002AAAA", 1, 7, 0, "7", 1, "-", "-",
            "-");
        // A stale longer length in upload mode: registers the block lacks are left out.
        row("Data short 01030600050006", "01030600050006", 1, 53, 0, "5", 2, "-", "-", "-");
        row("Data cut in a register 010300", "01030000", 1, 7, 0, "0", 1, "-", "-", "-");
        row("Data length below 6 0103020009", "0103020009", 1, 5, 0, "0", 1, "-", "-", "-");
        // A Modbus exception reply is read by position like any other block.
        row("Data exception 0183018080", "0183018080", 1, 7, 0, "32896", 1, "-", "-", "-");
        row("Data empty", "", 1, 7, 0, "0", 1, "-", "-", "-");
        row("ParamRead row 4 01030203E8", "01030203E8B8FA", 2, 7, 4, "0", 1, "1000", "-", "-");
        row("ParamRead row 5 0103020007", "0103020007F986", 2, 7, 5, "0", 1, "-", "7", "-");
        row("ParamRead short 010302", "010302", 2, 7, 4, "0", 1, "-", "-", "-");
        // Before any read paramIndex is 0, a box the window lacks.
        row("ParamRead index 0", "0103020009", 2, 7, 0, "0", 1, "-", "-", "-");
        row("Address FA250205", "FA25020500", 5, 7, 0, "0", 1, "-", "-", "5");
        // A gauge that echoes an address change gives the register's low byte, 0.
        row("Address echo 01060B0000054BED", "01060B0000054BED", 5, 6, 0, "0", 1, "-", "-", "0");
        row("Address short FA2502", "FA2502", 5, 7, 0, "0", 1, "-", "-", "-");
        row("ParamWrite 02060A0503E89A9E", "02060A0503E89A9E", 3, 6, 0, "0", 1, "-", "-", "-");
        row("unknown kind 4", "0103020009", 4, 7, 0, "0", 1, "-", "-", "-");
    }
    void blocks() {
        QFETCH(QByteArray, block);
        QFETCH(int, replyKind);
        QFETCH(int, replyLength);
        QFETCH(int, paramIndex);
        QFETCH(QString, value);
        QFETCH(int, events);
        QFETCH(QString, param4);
        QFETCH(QString, param5);
        QFETCH(QString, address);
        ExchangeState state;
        state.replyKind = static_cast<ReplyKind>(replyKind);
        state.replyLength = static_cast<std::int16_t>(replyLength);
        state.paramIndex = static_cast<std::int16_t>(paramIndex);
        FakeView view;
        view.type(Box::txtStationID, "9");
        view.type(Box::txtSetID, "9", 0);
        view.type(Box::txtsetValue, "-", 4);
        view.type(Box::txtsetValue, "-", 5);
        FakePort port;
        port.threshold = replyLength;
        GaugeSession session(port, state);
        ReplyHandler handler(state, view, session);
        port.setOnComm([&] { session.MSComm1_OnComm(); });
        // Exact-size copy: a read past the end would show under AddressSanitizer.
        port.receive(bytesOf(block));

        QCOMPARE(view.box(Box::txtState), receivedHexText(bytesOf(block)));
        QCOMPARE(QString::fromStdString(view.box(Box::txtValue, 0)), value);
        QCOMPARE(state.eventCount, events);
        QCOMPARE(view.caption(Label::lblErrCounter), std::to_string(events));
        QCOMPARE(QString::fromStdString(view.box(Box::txtsetValue, 4)), param4);
        QCOMPARE(QString::fromStdString(view.box(Box::txtsetValue, 5)), param5);
        const QString expectAddr = address == "-" ? "9" : address;
        QCOMPARE(QString::fromStdString(view.box(Box::txtSetID, 0)), expectAddr);
        QCOMPARE(QString::fromStdString(view.box(Box::txtStationID)), expectAddr);
        QCOMPARE(view.front(), Lamp::imgConnected);
        QVERIFY(port.buffer.empty());
        // Reply handling never re-arms or resets the expectation.
        QCOMPARE(int(state.replyKind), replyKind);
        QCOMPARE(int(state.replyLength), replyLength);
        QCOMPARE(port.threshold, replyLength);
        QVERIFY(port.sent.empty());
        if (replyKind == 1 && value != "0")
            QCOMPARE(view.colors.at({Box::txtValue, 0}), 0u);
    }

    void paramReadFillsOnlyTheRowAsked() {
        ExchangeState state;
        state.replyKind = static_cast<ReplyKind>(2);
        state.replyLength = 7;
        state.paramIndex = 4;
        FakeView view;
        FakePort port;
        GaugeSession session(port, state);
        ReplyHandler handler(state, view, session);
        port.setOnComm([&] { session.MSComm1_OnComm(); });
        port.receive({0x01, 0x03, 0x02, 0x03, 0xE8, 0xB8, 0xFA});
        QCOMPARE(view.box(Box::txtsetValue, 4), std::string("1000"));
        view.type(Box::txtsetValue, "x", 4);
        state.paramIndex = 5;
        port.receive({0x01, 0x03, 0x02, 0x00, 0x2A, 0x00, 0x00});
        QCOMPARE(view.box(Box::txtsetValue, 5), std::string("42"));
        QCOMPARE(view.box(Box::txtsetValue, 4), std::string("x"));
    }

    void nonReceiveEventOnlyCounts() {
        ExchangeState state;
        state.replyKind = static_cast<ReplyKind>(1);
        state.replyLength = 7;
        FakeView view;
        view.showLamp(Lamp::ImgYellow);
        FakePort port;
        port.buffer = {0x01, 0x03, 0x02, 0x00, 0x05};
        port.event = comEvCD;
        GaugeSession session(port, state);
        ReplyHandler handler(state, view, session);
        const int writes = view.textWrites;
        session.MSComm1_OnComm();
        QCOMPARE(state.eventCount, 1);
        QCOMPARE(view.caption(Label::lblErrCounter), std::string("1"));
        QCOMPARE(view.front(), Lamp::ImgYellow);
        QCOMPARE(view.textWrites, writes);
        QCOMPARE(port.buffer.size(), std::size_t(5));
    }

    void eventCountStopsAtItsLimit() {
        ExchangeState state;
        state.replyKind = static_cast<ReplyKind>(1);
        state.replyLength = 11;
        state.eventCount = INT_MAX - 1;
        FakeView view;
        FakePort port;
        GaugeSession session(port, state);
        ReplyHandler handler(state, view, session);
        port.setOnComm([&] { session.MSComm1_OnComm(); });
        // One for the event and one per further register: 2 and 3 are not 65535.
        port.receive({0x01, 0x03, 0x06, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00});
        QCOMPARE(state.eventCount, INT_MAX);
        QCOMPARE(view.caption(Label::lblErrCounter), std::to_string(INT_MAX));
        QCOMPARE(view.box(Box::txtValue, 0), std::string("1"));
        QCOMPARE(view.front(), Lamp::imgConnected);
    }

    void closedPortStillShowsAnEmptyBlock() {
        ExchangeState state;
        state.replyKind = static_cast<ReplyKind>(5);
        FakeView view;
        view.type(Box::txtState, " 01");
        FakePort port;
        port.open = false;
        port.event = comEvReceive;
        GaugeSession session(port, state);
        ReplyHandler handler(state, view, session);
        session.MSComm1_OnComm();
        QCOMPARE(view.box(Box::txtState), std::string());
        QCOMPARE(state.eventCount, 1);
        QCOMPARE(view.front(), Lamp::imgConnected);
    }
};

QTEST_GUILESS_MAIN(TstReplyHandler)
#include "tst_reply_handler.moc"
