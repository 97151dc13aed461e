// The telnet filter driven by byte sequences of RFC 854 (commands, IAC doubling), RFC 855
// (sub-negotiation) and RFC 2217 (COM-PORT-OPTION), whole and cut at every boundary.
#include "core/network/com_port_option.h"
#include "core/network/telnet_codec.h"

#include <QtTest>

namespace {

Bytes hex(const char* text) {
    const QByteArray raw = QByteArray::fromHex(text);
    return Bytes(raw.begin(), raw.end());
}

QByteArray hexOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()))
        .toHex(' ')
        .toUpper();
}

// What a master's client accepts: BINARY and COM-PORT-OPTION here, BINARY there.
telnet::Codec clientCodec() {
    return telnet::Codec({telnet::kOptionBinary, telnet::kOptionComPort}, {telnet::kOptionBinary});
}

struct Run {
    Bytes data;
    std::vector<telnet::Subnegotiation> subs;
    Bytes output;
};

// The stream fed in the given pieces to a fresh codec.
Run feed(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    telnet::Codec codec = clientCodec();
    Run run;
    std::size_t from = 0;
    auto take = [&](std::size_t to) {
        telnet::Received r = codec.receive(stream.data() + from, to - from);
        run.data.insert(run.data.end(), r.data.begin(), r.data.end());
        run.subs.insert(run.subs.end(), r.subnegotiations.begin(), r.subnegotiations.end());
        const Bytes out = codec.takeOutput();
        run.output.insert(run.output.end(), out.begin(), out.end());
        from = to;
    };
    for (std::size_t cut : cuts)
        take(cut);
    take(stream.size());
    return run;
}

} // namespace

Q_DECLARE_METATYPE(Bytes)

class TstTelnetCodec : public QObject {
    Q_OBJECT
private slots:
    // RFC 854, "TELNET COMMAND STRUCTURE" and the command codes after it: IAC (255) starts a
    // command, IAC IAC is one data byte 255, and NOP (241), DM (242), GA (249), AYT (246)
    // carry nothing for the data stream.
    void decodesData_data() {
        QTest::addColumn<Bytes>("stream");
        QTest::addColumn<Bytes>("data");
        QTest::newRow("plain Modbus request") << hex("0103000000018439") << hex("0103000000018439");
        QTest::newRow("IAC IAC is one 255")
            << hex("010302FFFFFFFFB9F4") << hex("010302FFFFB9F4"); // register 65535
        QTest::newRow("NOP between data bytes") << hex("01FFF102") << hex("0102");
        QTest::newRow("DM and GA dropped") << hex("FFF201FFF902") << hex("0102");
        QTest::newRow("AYT dropped") << hex("FFF601") << hex("01");
        QTest::newRow("stray SE dropped") << hex("01FFF002") << hex("0102");
        QTest::newRow("a lone IAC at the end waits") << hex("01FF") << hex("01");
    }
    void decodesData() {
        QFETCH(Bytes, stream);
        QFETCH(Bytes, data);
        QCOMPARE(hexOf(feed(stream, {}).data), hexOf(data));
    }

    // RFC 854, "TELNET COMMAND STRUCTURE": a data byte 255 is sent doubled; nothing else is
    // touched.
    void encodesData_data() {
        QTest::addColumn<Bytes>("data");
        QTest::addColumn<Bytes>("stream");
        QTest::newRow("no 255") << hex("0103000000018439") << hex("0103000000018439");
        QTest::newRow("reply with 65535") << hex("010302FFFFB9F4") << hex("010302FFFFFFFFB9F4");
        QTest::newRow("lone 255") << hex("FF") << hex("FFFF");
        QTest::newRow("254 and 240 stay") << hex("FEF0FA") << hex("FEF0FA");
        QTest::newRow("empty") << Bytes{} << Bytes{};
    }
    void encodesData() {
        QFETCH(Bytes, data);
        QFETCH(Bytes, stream);
        QCOMPARE(hexOf(telnet::Codec::encodeData(data)), hexOf(stream));
        QCOMPARE(hexOf(feed(stream, {}).data), hexOf(data)); // and back
    }

    // RFC 854, "GENERAL CONSIDERATIONS" (DO/DONT/WILL/WONT and the rules against loops):
    // an accepted request is answered once, a refused one with the negative, and a request
    // for the state an option is already in is not answered.
    void negotiates_data() {
        QTest::addColumn<Bytes>("stream");
        QTest::addColumn<Bytes>("answer");
        QTest::newRow("DO BINARY: WILL BINARY") << hex("FFFD00") << hex("FFFB00");
        QTest::newRow("WILL BINARY: DO BINARY") << hex("FFFB00") << hex("FFFD00");
        QTest::newRow("DO COM-PORT-OPTION: WILL") << hex("FFFD2C") << hex("FFFB2C");
        QTest::newRow("WILL COM-PORT-OPTION refused: a server's role")
            << hex("FFFB2C") << hex("FFFE2C");
        QTest::newRow("DO ECHO refused: WONT ECHO") << hex("FFFD01") << hex("FFFC01");
        QTest::newRow("WILL ECHO refused: DONT ECHO") << hex("FFFB01") << hex("FFFE01");
        QTest::newRow("unknown option 200 refused both ways")
            << hex("FFFDC8FFFBC8") << hex("FFFCC8FFFEC8");
        QTest::newRow("WONT of a disabled option: no answer") << hex("FFFC00") << Bytes{};
        QTest::newRow("DONT of a disabled option: no answer") << hex("FFFE05") << Bytes{};
        QTest::newRow("DO twice: answered once") << hex("FFFD00FFFD00") << hex("FFFB00");
        QTest::newRow("DO then DONT: WILL then WONT") << hex("FFFD00FFFE00") << hex("FFFB00FFFC00");
        QTest::newRow("WILL then WONT: DO then DONT") << hex("FFFB00FFFC00") << hex("FFFD00FFFE00");
        QTest::newRow("negotiation between data bytes") << hex("01FFFD0002") << hex("FFFB00");
    }
    void negotiates() {
        QFETCH(Bytes, stream);
        QFETCH(Bytes, answer);
        const Run run = feed(stream, {});
        QCOMPARE(hexOf(run.output), hexOf(answer));
        // Negotiation never leaks into the data.
        for (std::uint8_t b : run.data)
            QVERIFY(b == 0x01 || b == 0x02);
    }

    // Our own request, answered: no answer to the answer (RFC 854's loop rule) and the state
    // follows it.
    void ownRequestAnswered_data() {
        QTest::addColumn<Bytes>("answer");
        QTest::addColumn<int>("state");
        QTest::newRow("DO: enabled") << hex("FFFD2C") << int(telnet::OptionState::Yes);
        QTest::newRow("DONT: refused") << hex("FFFE2C") << int(telnet::OptionState::No);
        QTest::newRow("no answer yet") << Bytes{} << int(telnet::OptionState::WantYes);
    }
    void ownRequestAnswered() {
        QFETCH(Bytes, answer);
        QFETCH(int, state);
        telnet::Codec codec = clientCodec();
        codec.requestLocal(telnet::kOptionComPort);
        codec.requestLocal(telnet::kOptionComPort); // asked already: not sent again
        QCOMPARE(hexOf(codec.takeOutput()), hexOf(hex("FFFB2C")));
        (void)codec.receive(answer);
        QCOMPARE(hexOf(codec.takeOutput()), QByteArray());
        QCOMPARE(int(codec.local(telnet::kOptionComPort)), state);
    }

    // RFC 855 (IAC SB option parameters IAC SE; a 255 among the parameters doubled) with
    // the payloads of RFC 2217 section 2 (SET-BAUDRATE <value(4)> in network byte order,
    // SET-DATASIZE, SET-PARITY, SET-STOPSIZE and the server's codes at +100) and section 3
    // (PURGE-DATA).
    void subnegotiations_data() {
        QTest::addColumn<Bytes>("stream");
        QTest::addColumn<int>("option"); // -1: none whole
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<Bytes>("data");
        QTest::newRow("SET-BAUDRATE 19200 answered (101)")
            << hex("FFFA2C6500004B00FFF0") << 44 << hex("6500004B00") << Bytes{};
        QTest::newRow("SET-DATASIZE 8 answered (102)")
            << hex("FFFA2C6608FFF0") << 44 << hex("6608") << Bytes{};
        QTest::newRow("SET-PARITY NONE answered (103)")
            << hex("FFFA2C6701FFF0") << 44 << hex("6701") << Bytes{};
        QTest::newRow("SET-STOPSIZE 1 answered (104)")
            << hex("FFFA2C6801FFF0") << 44 << hex("6801") << Bytes{};
        QTest::newRow("PURGE-DATA answered (112)")
            << hex("FFFA2C7003FFF0") << 44 << hex("7003") << Bytes{};
        QTest::newRow("rate 0x0001C2FF: its 255 doubled")
            << hex("FFFA2C650001C2FFFFFFF0") << 44 << hex("650001C2FF") << Bytes{};
        QTest::newRow("data around a sub-negotiation")
            << hex("01FFFA2C6608FFF002") << 44 << hex("6608") << hex("0102");
        QTest::newRow("broken off by IAC WILL: dropped")
            << hex("FFFA2C6500FFFB0001") << -1 << Bytes{} << hex("01");
        QTest::newRow("another option's") << hex("FFFA1800FFF0") << 24 << hex("00") << Bytes{};
    }
    void subnegotiations() {
        QFETCH(Bytes, stream);
        QFETCH(int, option);
        QFETCH(Bytes, payload);
        QFETCH(Bytes, data);
        const Run run = feed(stream, {});
        QCOMPARE(hexOf(run.data), hexOf(data));
        if (option < 0) {
            QVERIFY(run.subs.empty());
            return;
        }
        QCOMPARE(run.subs.size(), std::size_t{1});
        QCOMPARE(int(run.subs[0].option), option);
        QCOMPARE(hexOf(run.subs[0].payload), hexOf(payload));
    }

    // A TCP segment may end anywhere: inside IAC IAC, between IAC and its verb, inside a
    // sub-negotiation or between its IAC and SE. Every cut, and byte by byte, reads as the
    // whole.
    void everyCutReadsAsTheWhole_data() {
        QTest::addColumn<Bytes>("stream");
        QTest::newRow("reply with 65535") << hex("010302FFFFFFFFB9F4");
        QTest::newRow("negotiation, SB with 255, data")
            << hex("FFFD00FFFB00FFFA2C650001C2FFFFFFF001FFFF02FFFDC8");
        QTest::newRow("broken SB then data") << hex("FFFA2C65FFFB0001FFFF");
    }
    void everyCutReadsAsTheWhole() {
        QFETCH(Bytes, stream);
        const Run whole = feed(stream, {});
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            const Run split = feed(stream, {cut});
            QCOMPARE(hexOf(split.data), hexOf(whole.data));
            QCOMPARE(hexOf(split.output), hexOf(whole.output));
            QVERIFY(split.subs == whole.subs);
        }
        std::vector<std::size_t> each;
        for (std::size_t k = 1; k < stream.size(); ++k)
            each.push_back(k);
        const Run bytewise = feed(stream, each);
        QCOMPARE(hexOf(bytewise.data), hexOf(whole.data));
        QCOMPARE(hexOf(bytewise.output), hexOf(whole.output));
        QVERIFY(bytewise.subs == whole.subs);
    }

    // The client's commands as RFC 2217 section 2 and 3 write them.
    void encodesComPortCommands_data() {
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<Bytes>("stream");
        QTest::newRow("SET-BAUDRATE 9600")
            << rfc2217::setBaudRate(9600) << hex("FFFA2C0100002580FFF0");
        QTest::newRow("SET-BAUDRATE 0 asks for the rate")
            << rfc2217::setBaudRate(0) << hex("FFFA2C0100000000FFF0");
        QTest::newRow("SET-BAUDRATE 0x0001C2FF: 255 doubled")
            << rfc2217::setBaudRate(0x0001C2FF) << hex("FFFA2C010001C2FFFFFFF0");
        QTest::newRow("SET-DATASIZE 8") << rfc2217::setDataSize(8) << hex("FFFA2C0208FFF0");
        QTest::newRow("SET-PARITY EVEN")
            << rfc2217::setParity(rfc2217::Parity::Even) << hex("FFFA2C0303FFF0");
        QTest::newRow("SET-STOPSIZE 1.5")
            << rfc2217::setStopSize(rfc2217::StopBits::OneAndHalf) << hex("FFFA2C0403FFF0");
        QTest::newRow("PURGE-DATA receive buffer")
            << rfc2217::purgeData(rfc2217::Purge::Receive) << hex("FFFA2C0C01FFF0");
    }
    void encodesComPortCommands() {
        QFETCH(Bytes, payload);
        QFETCH(Bytes, stream);
        QCOMPARE(hexOf(telnet::Codec::encodeSubnegotiation(telnet::kOptionComPort, payload)),
                 hexOf(stream));
    }

    // The server's answer: the client's code + 100, the value in use.
    void parsesServerReplies_data() {
        QTest::addColumn<Bytes>("payload");
        QTest::addColumn<int>("command");  // -1: not a server's
        QTest::addColumn<qint64>("value"); // -1: no value of its length
        QTest::newRow("101: 19200") << hex("6500004B00") << 1 << qint64(19200);
        QTest::newRow("101: 115200") << hex("650001C200") << 1 << qint64(115200);
        QTest::newRow("101 cut short") << hex("65004B00") << 1 << qint64(-1);
        QTest::newRow("102: 8 bits") << hex("6608") << 2 << qint64(8);
        QTest::newRow("103: NONE") << hex("6701") << 3 << qint64(1);
        QTest::newRow("104: 2 stop bits") << hex("6802") << 4 << qint64(2);
        QTest::newRow("104 without a value") << hex("68") << 4 << qint64(-1);
        QTest::newRow("1: a client's command") << hex("0100004B00") << -1 << qint64(-1);
        QTest::newRow("113: no such command") << hex("7101") << -1 << qint64(-1);
        QTest::newRow("empty") << Bytes{} << -1 << qint64(-1);
    }
    void parsesServerReplies() {
        QFETCH(Bytes, payload);
        QFETCH(int, command);
        QFETCH(qint64, value);
        const auto reply = rfc2217::parseServerReply(payload);
        QCOMPARE(reply.has_value(), command >= 0);
        if (!reply)
            return;
        QCOMPARE(int(reply->command), command);
        std::optional<qint64> got;
        if (const auto baud = rfc2217::baudRateOf(*reply))
            got = *baud;
        else if (const auto v = rfc2217::byteValueOf(*reply))
            got = *v;
        QCOMPARE(got.value_or(-1), value);
    }

    // A peer that never ends its sub-negotiation cannot grow the codec's buffer; the data
    // after a proper end still comes through.
    void overlongSubnegotiationDropped() {
        Bytes stream = hex("FFFA2C00");
        stream.insert(stream.end(), telnet::Codec::kMaxSubnegotiation + 10, 0x41);
        const Bytes tail = hex("FFF001");
        stream.insert(stream.end(), tail.begin(), tail.end());
        const Run run = feed(stream, {100, 700});
        QVERIFY(run.subs.empty());
        QCOMPARE(hexOf(run.data), hexOf(hex("01")));
    }
};

QTEST_GUILESS_MAIN(TstTelnetCodec)
#include "tst_telnet_codec.moc"
