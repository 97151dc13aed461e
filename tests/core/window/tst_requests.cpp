#include "core/protocol/crc16.h"
#include "core/protocol/hex_text.h"
// The five requests: the bytes on the wire, what they leave in the exchange state,
// the port and the window, and both disciplines on a closed port.
#include "core/window/requests.h"
#include "tests/support/fakes.h"

#include <QtTest>

namespace {

enum class Kind { DataQuery, ParamRead, ParamWrite, AddressRead, AddressChange };

struct Inputs {
    QString station, function, start, length; // texts of the boxes
    int row = 4;
    float v = 0;
    long long a = 1, b = 1;
};

void issue(Requests& r, Kind kind, const Inputs& in) {
    const auto s = [](const QString& t) { return t.toStdString(); };
    switch (kind) {
    case Kind::DataQuery:
        r.DataQuery(s(in.station), s(in.function), s(in.start), s(in.length));
        break;
    case Kind::ParamRead:
        r.ParamRead(s(in.station), s(in.function), s(in.start), in.row);
        break;
    case Kind::ParamWrite:
        r.ParamWrite(s(in.station), in.row, in.v);
        break;
    case Kind::AddressRead:
        r.AddressRead();
        break;
    case Kind::AddressChange:
        r.AddressChange(in.a, in.b);
        break;
    }
}

Inputs query(QString st, QString fn, QString start, QString len) {
    return Inputs{st, fn, start, len};
}
Inputs param(QString st, QString fn, QString start, int row) {
    Inputs in{st, fn, start, {}};
    in.row = row;
    return in;
}
Inputs write(QString st, int row, float v) {
    Inputs in{st, {}, {}, {}};
    in.row = row;
    in.v = v;
    return in;
}
Inputs change(long long a, long long b) {
    Inputs in;
    in.a = a;
    in.b = b;
    return in;
}

QString hex(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))
        .toHex()
        .toUpper();
}

} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(Inputs)
Q_DECLARE_METATYPE(Lamp)

class TstRequests : public QObject {
    Q_OBJECT
private slots:
    void frames_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Inputs>("in");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("replyKind");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<Lamp>("lamp");
        const auto Y = Lamp::ImgYellow;
        const auto G = Lamp::imgConnected;
        auto row = [](const char* hexFrame, Kind k, Inputs in, int kind, int len, int thr, Lamp l) {
            QTest::newRow(hexFrame)
                << k << in << QByteArray::fromHex(hexFrame) << kind << len << thr << l;
        };
        // Data queries: the function code rounds half to even, other bytes take the
        // whole part, and a byte that does not fit stays 0.
        row("0203000000018439", Kind::DataQuery, query("2", "3", "0", "1"), 1, 7, 7, Y);
        row("020300000018", Kind::DataQuery, query("2", "3", "0", "24"), 1, 53, 53, Y);
        row("000300000001", Kind::DataQuery, query("300", "3", "0", "1"), 1, 7, 7, Y);
        row("020400000001", Kind::DataQuery, query("2", "3.5", "0", "1"), 1, 7, 7, Y);
        row("020200000001", Kind::DataQuery, query("2", "2.5", "0", "1"), 1, 7, 7, Y);
        row("0203000A0002", Kind::DataQuery, query(" 2.9 ", "3.4", "10.99", "2.5"), 1, 9, 9, Y);
        row("020000000001", Kind::DataQuery, query("2", "256", "-1", "1"), 1, 7, 7, Y);
        // Parameter reads: register = start + row + 1, not range-tested beyond a byte.
        row("0203000500019438", Kind::ParamRead, param("2", "3", "0", 4), 2, 7, 7, Y);
        row("0203000600016438", Kind::ParamRead, param("2", "3", "0", 5), 2, 7, 7, Y);
        row("020300000001", Kind::ParamRead, param("2", "3", "251", 5), 2, 7, 7, Y);
        row("000000050001", Kind::ParamRead, param("ab", "cd", "0", 4), 2, 7, 7, Y);
        // Parameter writes go to 0x0A05 / 0x0A06, negative values as two's complement.
        row("02060A0503E89A9E", Kind::ParamWrite, write("2", 4, 1000), 3, 6, 6, G);
        row("02060A0503E8", Kind::ParamWrite, write("2", 4, 1000.5f), 3, 6, 6, G);
        row("02060A0503EA", Kind::ParamWrite, write("2", 4, 1001.5f), 3, 6, 6, G);
        row("02060A06FFFF", Kind::ParamWrite, write("2", 5, -1), 3, 6, 6, G);
        row("02060A06FC18", Kind::ParamWrite, write("2", 5, -1000), 3, 6, 6, G);
        row("02060A060001", Kind::ParamWrite, write("2", 5, -65535), 3, 6, 6, G);
        row("02060A05FFFF", Kind::ParamWrite, write("2", 4, 65535), 3, 6, 6, G);
        row("02060A05FFFF", Kind::ParamWrite, write("2", 4, -0.7f), 3, 6, 6, G);
        // The address read is always the same frame, armed at 6 for a 7-byte reply.
        row("FA2502000001", Kind::AddressRead, Inputs{}, 5, 7, 6, G);
        row("01060B0000054BED", Kind::AddressChange, change(1, 5), 5, 6, 6, G);
        row("FF060B000023", Kind::AddressChange, change(255, 35), 5, 6, 6, G);
    }
    void frames() {
        QFETCH(Kind, kind);
        QFETCH(Inputs, in);
        QFETCH(QByteArray, frame);
        QFETCH(int, replyKind);
        QFETCH(int, replyLength);
        QFETCH(int, threshold);
        QFETCH(Lamp, lamp);
        ExchangeState state;
        FakeView view;
        FakePort port;
        port.buffer = {0xAA, 0xBB}; // stale bytes the request must drop
        view.setText(box(Box::txtState), " AA BB");
        GaugeSession session(port, state);
        Requests r(state, view, session);
        issue(r, kind, in);

        QCOMPARE(port.sent.size(), std::size_t(1));
        const Bytes& sent = port.sent.front();
        QCOMPARE(sent.size(), std::size_t(8));
        // Rows of 6 bytes give the frame without its CRC; the CRC must still be valid.
        QCOMPARE(hex(sent).left(frame.size() * 2), QString(frame.toHex().toUpper()));
        QCOMPARE(int(sent[6]), state.HiByte);
        QCOMPARE(sent[7], state.LoByte);
        QVERIFY(crcValid(sent));

        QCOMPARE(int(state.replyKind), replyKind);
        QCOMPARE(int(state.replyLength), replyLength);
        QCOMPARE(port.threshold, threshold);
        QCOMPARE(port.inLen, 0);
        QCOMPARE(port.mode, comInputModeBinary);
        QVERIFY(port.buffer.empty());
        QCOMPARE(view.front(), lamp);
        QCOMPARE(view.box(Box::txtState), std::string());
        const std::string text = sentHexText(sent);
        QCOMPARE(text.size(), std::size_t(24));
        QCOMPARE(view.box(Box::txtCommand), text);
        QCOMPARE(state.sentText, text);
        QVERIFY(view.messages.empty());
        QVERIFY(!state.portReady); // only port selection sets it
    }

    void portFirstOnClosedPort_data() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("DataQuery") << Kind::DataQuery;
        QTest::newRow("ParamRead") << Kind::ParamRead;
    }
    void portFirstOnClosedPort() {
        QFETCH(Kind, kind);
        ExchangeState state;
        state.portReady = true;
        state.replyKind = ReplyKind::Address;
        state.replyLength = 11;
        FakeView view;
        view.setText(box(Box::txtCommand), "old ");
        view.setText(box(Box::txtState), " 01");
        view.showLamp(Lamp::imgConnected);
        FakePort port;
        port.open = false;
        port.threshold = 11;
        // The red lamp comes only after the operator has closed the box.
        Lamp frontWhileBoxOpen = Lamp::imgNotConnected;
        view.onMessage = [&] { frontWhileBoxOpen = view.front(); };
        GaugeSession session(port, state);
        Requests r(state, view, session);
        issue(r, kind, param("2", "3", "0", 4));

        QCOMPARE(view.messageTexts(),
                 std::vector<std::string>{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(view.messages[0].title, std::string());
        QCOMPARE(view.messages[0].icon, MessageIcon::None);
        QCOMPARE(frontWhileBoxOpen, Lamp::imgConnected);
        QCOMPARE(view.front(), Lamp::imgNotConnected);
        QVERIFY(!state.portReady);
        QCOMPARE(view.box(Box::txtState), std::string());
        QCOMPARE(view.box(Box::txtCommand), std::string("old "));
        QCOMPARE(int(state.replyKind), 5);
        QCOMPARE(int(state.replyLength), 11);
        QCOMPARE(port.threshold, 11);
        QVERIFY(port.sent.empty());
    }

    void frameFirstOnClosedPort_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Inputs>("in");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("replyKind");
        QTest::addColumn<int>("threshold");
        QTest::newRow("FA2502000001")
            << Kind::AddressRead << Inputs{} << "FA 25 02 00 00 01 99 FE " << 5 << 6;
        QTest::newRow("02060A0503E8")
            << Kind::ParamWrite << write("2", 4, 1000) << "02 06 0A 05 03 E8 9A 9E " << 3 << 6;
        QTest::newRow("01060B000005")
            << Kind::AddressChange << change(1, 5) << "01 06 0B 00 00 05 4B ED " << 5 << 6;
    }
    void frameFirstOnClosedPort() {
        QFETCH(Kind, kind);
        QFETCH(Inputs, in);
        QFETCH(QString, text);
        QFETCH(int, replyKind);
        QFETCH(int, threshold);
        ExchangeState state;
        state.portReady = true;
        FakeView view;
        view.showLamp(Lamp::imgConnected);
        FakePort port;
        port.open = false;
        GaugeSession session(port, state);
        Requests r(state, view, session);
        issue(r, kind, in);
        QCOMPARE(view.box(Box::txtCommand), text.toStdString());
        QCOMPARE(view.front(), Lamp::imgNotConnected);
        QCOMPARE(int(state.replyKind), replyKind);
        QCOMPARE(port.threshold, threshold);
        QVERIFY(view.messages.empty());
        QVERIFY(port.sent.empty());
        QVERIFY(state.portReady); // unchanged
    }

    // Operator bytes that cannot go into a frame-first request stop it with a message
    // before anything changes.
    void frameFirstRefusesBytesThatDoNotFit_data() {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Inputs>("in");
        QTest::addColumn<QString>("message");
        QTest::newRow("write station letters")
            << Kind::ParamWrite << write("ab", 4, 1) << "你输入的设备地址格式有误!";
        QTest::newRow("write station 256")
            << Kind::ParamWrite << write("256", 4, 1) << "你输入的设备地址格式有误!";
        QTest::newRow("write station -0.5")
            << Kind::ParamWrite << write("-0.5", 4, 1) << "你输入的设备地址格式有误!";
        QTest::newRow("write v -0.3")
            << Kind::ParamWrite << write("2", 4, -0.3f) << "你输入的值有误!";
        QTest::newRow("write v -0.5")
            << Kind::ParamWrite << write("2", 5, -0.5f) << "你输入的值有误!";
        QTest::newRow("change a 256")
            << Kind::AddressChange << change(256, 5) << "你输入的原设备地址格式有误!";
    }
    void frameFirstRefusesBytesThatDoNotFit() {
        QFETCH(Kind, kind);
        QFETCH(Inputs, in);
        QFETCH(QString, message);
        ExchangeState state;
        FakeView view;
        view.setText(box(Box::txtCommand), "old ");
        view.setText(box(Box::txtState), " 01");
        FakePort port;
        port.threshold = 11;
        view.showLamp(Lamp::ImgYellow);
        GaugeSession session(port, state);
        Requests r(state, view, session);
        issue(r, kind, in);
        QCOMPARE(view.messageTexts(), std::vector<std::string>{message.toStdString()});
        QVERIFY(port.sent.empty());
        QCOMPARE(view.front(), Lamp::ImgYellow);
        QCOMPARE(int(state.replyKind), 0);
        QCOMPARE(port.threshold, 11);
        QCOMPARE(view.box(Box::txtCommand), std::string("old "));
        QCOMPARE(view.box(Box::txtState), std::string(" 01"));
    }
};

QTEST_GUILESS_MAIN(TstRequests)
#include "tst_requests.moc"
