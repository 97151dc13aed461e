// Which data blocks the chart takes as rain counts: a valid reply to the query sent, or
// the gauge's own upload frame; a block the window shows garbled is no reading.
#include "core/protocol/crc16.h"
#include "core/protocol/hex_text.h"
#include "core/rain/rain_reading.h"

#include <QtTest>

Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Bytes)
Q_DECLARE_METATYPE(RainReading)

namespace {

// Three registers from the gauge at station, r0 first: a reply to 01 03 00 00 00 03, and
// the gauge's upload frame alike.
Bytes threeRegisters(std::uint8_t station, std::uint16_t r0, std::uint8_t function = 0x03) {
    return withCrc(
        {station, function, 0x06, std::uint8_t(r0 >> 8), std::uint8_t(r0), 0x00, 0x00, 0x00, 0x78});
}

Bytes badCrc(Bytes b) {
    b.back() ^= 0x01;
    return b;
}

Bytes plus(Bytes b, std::initializer_list<std::uint8_t> more) {
    b.insert(b.end(), more);
    return b;
}

} // namespace

class TstRainReading : public QObject {
    Q_OBJECT
private slots:
    void blockForRequest_data() {
        QTest::addColumn<Request>("sent");
        QTest::addColumn<Bytes>("block");
        QTest::addColumn<RainReading>("reading");
        using K = RainReading::Kind;
        const RainReading notTaken{K::NotTaken, 0};
        const auto count = [](std::uint16_t c) { return RainReading{K::Count, c}; };
        const Request query = dataQuery(1, 3, 0, 3);
        const Request none;
        const auto row = [](const char* what, const Request& sent, const Bytes& block,
                            RainReading reading) {
            const std::string name =
                receivedHexText(block) + " after " + sentHexText(toBytes(sent.frame)) + ": " + what;
            QTest::newRow(name.c_str()) << sent << block << reading;
        };
        row("the reply", query, threeRegisters(1, 62), count(62));
        row("no value is passed on as such", query, threeRegisters(1, 0xFFFF), count(0xFFFF));
        // The block of the garbled reading: a gauge at 9600 read at 19200.
        row("bad CRC", query,
            Bytes{0x06, 0x1E, 0x18, 0x00, 0x98, 0x00, 0x00, 0x00, 0x78, 0x1D, 0xE6}, notTaken);
        row("one bit of the CRC", query, badCrc(threeRegisters(1, 62)), notTaken);
        row("another gauge", query, threeRegisters(2, 62), notTaken);
        row("another function", query, threeRegisters(1, 62, 0x04), notTaken);
        row("a byte count that is not the length's", query,
            withCrc({0x01, 0x03, 0x04, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x78}), notTaken);
        row("cut short", query, Bytes{0x01, 0x03, 0x06, 0x00, 0x3E}, notTaken);
        row("a byte after a valid reply", query, plus(threeRegisters(1, 62), {0x00}), notTaken);
        row("an exception", query, withCrc({0x01, 0x83, 0x02}), notTaken);
        row("nothing", query, Bytes{}, notTaken);
        row("function 4 asked and answered", dataQuery(1, 4, 0, 3), threeRegisters(1, 62, 0x04),
            count(62));
        row("one register", dataQuery(1, 3, 0, 1), withCrc({0x01, 0x03, 0x02, 0x00, 0x3E}),
            count(62));
        row("a query from register 5: valid, but not the rain count", dataQuery(1, 3, 5, 3),
            threeRegisters(1, 62), {K::OtherRegisters, 0});
        row("a query from register 1: valid, but not the rain count", dataQuery(1, 3, 1, 3),
            threeRegisters(1, 62), {K::OtherRegisters, 0});
        // Uploads: nothing was asked, the frame is the gauge's own (registers 0 to 2).
        row("an upload after a one-register query", dataQuery(1, 3, 0, 1), threeRegisters(1, 62),
            count(62));
        row("an upload after a query of function 4", dataQuery(1, 4, 0, 3), threeRegisters(1, 62),
            count(62));
        row("an upload from another gauge than the one queried", dataQuery(1, 3, 0, 1),
            threeRegisters(2, 62), notTaken);
        row("an upload before any request, from any address", none, threeRegisters(9, 62),
            count(62));
        row("an upload with a bad CRC before any request", none, badCrc(threeRegisters(9, 62)),
            notTaken);
        row("an upload after a coefficient read", paramRead(1, 3, 5), threeRegisters(1, 62),
            count(62));
        row("an upload after a coefficient read of another gauge", paramRead(3, 3, 5),
            threeRegisters(1, 62), notTaken);
        row("an upload after an address read, which names no gauge", addressRead(),
            threeRegisters(9, 62), count(62));
        row("an upload at the new address after a change", addressChange(1, 7),
            threeRegisters(7, 62), count(62));
        row("an upload at the old address after a change", addressChange(1, 7),
            threeRegisters(1, 62), notTaken);
        row("an upload of function 4 is no upload", none, threeRegisters(1, 62, 0x04), notTaken);
    }
    void blockForRequest() {
        QFETCH(Request, sent);
        QFETCH(Bytes, block);
        QFETCH(RainReading, reading);
        const RainReading got = rainReading(sent, block);
        QCOMPARE(int(got.kind), int(reading.kind));
        QCOMPARE(got.count, reading.count);
    }

    // A log's sent row back to its request: the kind it expected tells what it was.
    void sentRowToRequest_data() {
        QTest::addColumn<int>("expected");
        QTest::addColumn<Bytes>("frame");
        QTest::addColumn<Request>("request");
        QTest::addColumn<bool>("known");
        const auto row = [](const char* what, ReplyKind expected, const Request& r) {
            QTest::newRow(what) << int(expected) << toBytes(r.frame) << r << true;
        };
        row("01 03 00 05 00 03: a data query from 5", ReplyKind::Data, dataQuery(1, 3, 5, 3));
        row("01 03 00 05 00 01: the coefficient read", ReplyKind::ParamRead, paramRead(1, 3, 5));
        row("01 06 0A 06 00 01: the clear", ReplyKind::ParamWrite,
            paramWrite(1, kClearRegister, 1));
        row("FA 25 02 00 00 01: the address read", ReplyKind::Address, addressRead());
        row("01 06 0B 00 00 07: an address change", ReplyKind::Address, addressChange(1, 7));
        const Bytes query = toBytes(dataQuery(1, 3, 0, 3).frame);
        const auto unknown = [](const char* what, ReplyKind expected, const Bytes& frame) {
            QTest::newRow(what) << int(expected) << frame << Request{} << false;
        };
        unknown("a frame with a bad CRC", ReplyKind::Data, badCrc(query));
        unknown("seven bytes", ReplyKind::Data, Bytes(query.begin(), query.end() - 1));
        unknown("nine bytes", ReplyKind::Data, plus(query, {0x00}));
        unknown("expecting nothing", ReplyKind::None, query);
    }
    void sentRowToRequest() {
        QFETCH(int, expected);
        QFETCH(Bytes, frame);
        QFETCH(Request, request);
        QFETCH(bool, known);
        const std::optional<Request> got = sentRequest(ReplyKind(expected), frame);
        QCOMPARE(got.has_value(), known);
        if (!known)
            return;
        QCOMPARE(int(got->type), int(request.type));
        QVERIFY(got->frame == request.frame);
        QVERIFY(got->expect == request.expect);
        QCOMPARE(got->startRegister, request.startRegister);
    }
};

QTEST_APPLESS_MAIN(TstRainReading)
#include "tst_rain_reading.moc"
