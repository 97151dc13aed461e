// The protocol as data: each request's frame and the reply it expects, what a block says
// under an expectation, and the command line's checks of a reply.
#include "core/protocol/crc16.h"
#include "core/protocol/protocol.h"

#include <QtTest>

namespace {

Bytes bytesOf(const QByteArray& hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

// The hex with its CRC appended, as the gauge sends it.
Bytes framed(const QByteArray& hex) {
    // The rows write replies without their CRC and it is computed here, so a row fails for what it
    // is about and not for a mistyped checksum.
    return withCrc(bytesOf(hex));
}

QByteArray hexOf(const Frame& f) {
    // Only looks at the frame's bytes as char; toHex makes the copy. Upper case matches the way
    // the rows are written.
    return QByteArray(reinterpret_cast<const char*>(f.data()), qsizetype(f.size()))
        .toHex()
        .toUpper();
}

QList<int> listOf(const std::vector<std::uint16_t>& v) {
    return QList<int>(v.begin(), v.end());
}

} // namespace

// These types travel through QTest's data table as QVariant values, which calls for registered
// metatypes.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(ReplyKind)
Q_DECLARE_METATYPE(ReplyProblem)

class TstProtocol : public QObject {
    Q_OBJECT
private slots:
    // Check values: the window's own frames, whose CRCs agree with CRC-16/MODBUS over
    // bytes 0..5 (and with the values the operators' documentation lists).
    void requests_data() {
        QTest::addColumn<Request>("request");
        // May be given without the CRC, since just the leading part is compared.
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<ReplyKind>("kind");
        // A register reply is three bytes of head, two for each register and two of CRC: 7 bytes
        // for one register, 53 for 24.
        QTest::addColumn<int>("length");
        // Kept apart from the length because the two can differ: the address read expects 7 bytes
        // but has a threshold of 6.
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("start");
        QTest::newRow("0203000000018439") << dataQuery(2, 3, 0, 1) << QByteArray("0203000000018439")
                                          << ReplyKind::Data << 7 << 7 << 0;
        QTest::newRow("010300000018 24 registers")
            << dataQuery(1, 3, 0, 24) << QByteArray("010300000018") << ReplyKind::Data << 53 << 53
            << 0;
        // The first register asked for is kept with the request, because a reply does not say
        // where its registers start.
        QTest::newRow("010300020001 from register 2")
            << dataQuery(1, 3, 2, 1) << QByteArray("010300020001") << ReplyKind::Data << 7 << 7
            << 2;
        QTest::newRow("0203000500019438") << paramRead(2, 3, 5) << QByteArray("0203000500019438")
                                          << ReplyKind::ParamRead << 7 << 7 << 5;
        QTest::newRow("0203000600016438") << paramRead(2, 3, 6) << QByteArray("0203000600016438")
                                          << ReplyKind::ParamRead << 7 << 7 << 6;
        // The length is that of the gauge's short form, 02 06 0A 05 and the CRC, not that of the
        // 8-byte echo. 1000 is 03 E8, high byte first.
        QTest::newRow("02060A0503E89A9E")
            << paramWrite(2, kCoefficientWriteRegister, 1000) << QByteArray("02060A0503E89A9E")
            << ReplyKind::ParamWrite << 6 << 6 << 0x0A05;
        // Armed one byte short of the 7-byte reply.
        QTest::newRow("FA250200000199FE") << addressRead() << QByteArray("FA250200000199FE")
                                          << ReplyKind::Address << 7 << 6 << 0x0200;
        // The frame goes to the present address, 1, and carries the new one, 5, as the value.
        QTest::newRow("01060B0000054BED") << addressChange(1, 5) << QByteArray("01060B0000054BED")
                                          << ReplyKind::Address << 6 << 6 << 0x0B00;
    }
    void requests() {
        QFETCH(Request, request);
        QFETCH(QByteArray, frame);
        QFETCH(ReplyKind, kind);
        QFETCH(int, length);
        QFETCH(int, threshold);
        QFETCH(int, start);
        // Cut to the row's length, which allows rows with and without a CRC; the check below
        // covers the CRC in both cases.
        QCOMPARE(hexOf(request.frame).left(frame.size()), frame);
        QVERIFY(crcValid(Bytes(request.frame.begin(), request.frame.end())));
        QCOMPARE(request.expect.kind, kind);
        QCOMPARE(request.expect.length, length);
        QCOMPARE(request.expect.threshold, threshold);
        QCOMPARE(int(request.startRegister), start);
        // The rule is one function of the frame: rebuilding from the bytes agrees.
        QCOMPARE(expectationFor(request.type, request.frame), request.expect);
    }

    void decoding_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<ReplyKind>("kind");
        // The length the request led one to expect. It may disagree with the block on purpose, to
        // show that decode stays inside both.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("start");
        QTest::addColumn<QList<int>>("registers");
        QTest::addColumn<int>("value");   // -1: none
        QTest::addColumn<int>("address"); // -1: none
        QTest::addColumn<bool>("crcOk");
        QTest::addColumn<int>("exception"); // -1: none
        QTest::addColumn<int>("rain");      // -1: no rain count
        // Turns framed bytes back into hex text, since the column holds text so that blocks with
        // no valid CRC can be written out by hand.
        const auto hex = [](const Bytes& b) {
            return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())).toHex();
        };
        // (11 - 5) / 2 = 3 registers, high byte first: 00 0C is 12, FF FF is 65535, 00 28 is 40.
        // The rain count is register 0.
        QTest::newRow("010306000CFFFF0028 three registers")
            << hex(framed("010306000CFFFF0028")) << ReplyKind::Data << 11 << 0
            << QList<int>{12, 65535, 40} << -1 << -1 << true << -1 << 12;
        // The one value belongs to register 2. Register 0 was not asked for, so there is no rain
        // count, although the block looks like any other.
        QTest::newRow("0103020007 numbered from 2: no rain count")
            << hex(framed("0103020007")) << ReplyKind::Data << 7 << 2 << QList<int>{7} << -1 << -1
            << true << -1 << -1;
        // A longer block than expected: only the expected registers.
        QTest::newRow("010302000700010002 long")
            << QByteArray("010302000700010002AAAA") << ReplyKind::Data << 7 << 0 << QList<int>{7}
            << -1 << -1 << false << -1 << 7;
        // A stale longer length: registers the block lacks are left out.
        QTest::newRow("01030600050006 short")
            << QByteArray("01030600050006") << ReplyKind::Data << 53 << 0 << QList<int>{5, 6} << -1
            << -1 << false << -1 << 5;
        // decode passes 65535 on unchanged, as register and as rain count. Whoever shows the
        // number has to deal with it.
        QTest::newRow("010302FFFF no value")
            << hex(framed("010302FFFF")) << ReplyKind::Data << 7 << 0 << QList<int>{65535} << -1
            << -1 << true << -1 << 65535;
        // An exception reply read by position like any other block (its CRC, C0 F1, as register
        // 0), and named.
        QTest::newRow("018302 exception") << hex(framed("018302")) << ReplyKind::Data << 7 << 0
                                          << QList<int>{0xC0F1} << -1 << -1 << true << 2 << 0xC0F1;
        // The same bytes as a data reply, but the kind sends 03 E8 to value and leaves the
        // registers empty.
        QTest::newRow("01030203E8 parameter")
            << hex(framed("01030203E8")) << ReplyKind::ParamRead << 7 << 5 << QList<int>{} << 1000
            << -1 << true << -1 << -1;
        QTest::newRow("010302 parameter short")
            << QByteArray("010302") << ReplyKind::ParamRead << 7 << 5 << QList<int>{} << -1 << -1
            << false << -1 << -1;
        // The address is byte 3. Read as a word with the high byte first, 05 00 would give 1280
        // instead of 5.
        QTest::newRow("FA25020500 address") << hex(framed("FA25020500")) << ReplyKind::Address << 7
                                            << 0 << QList<int>{} << -1 << 5 << true << -1 << -1;
        QTest::newRow("FA2502 address short") << QByteArray("FA2502") << ReplyKind::Address << 7
                                              << 0 << QList<int>{} << -1 << -1 << false << -1 << -1;
        // The kind alone decides what is picked out. A write reply yields no number, only the
        // verdict on its CRC.
        QTest::newRow("02060A0503E89A9E write: nothing read")
            << QByteArray("02060A0503E89A9E") << ReplyKind::ParamWrite << 6 << 0 << QList<int>{}
            << -1 << -1 << true << -1 << -1;
        // Nothing may be read from an empty block, and having no CRC counts as a wrong one.
        QTest::newRow("empty") << QByteArray() << ReplyKind::Data << 7 << 0 << QList<int>{} << -1
                               << -1 << false << -1 << -1;
    }
    void decoding() {
        QFETCH(QByteArray, block);
        QFETCH(ReplyKind, kind);
        QFETCH(int, length);
        QFETCH(int, start);
        QFETCH(QList<int>, registers);
        QFETCH(int, value);
        QFETCH(int, address);
        QFETCH(bool, crcOk);
        QFETCH(int, exception);
        QFETCH(int, rain);
        // The same number serves as length and threshold, as the rows do not tell them apart.
        const Reading r = decode(bytesOf(block), {kind, length, length}, std::uint16_t(start));
        QCOMPARE(r.kind, kind);
        QCOMPARE(listOf(r.registers), registers);
        QCOMPARE(r.value ? int(*r.value) : -1, value);
        QCOMPARE(r.address ? int(*r.address) : -1, address);
        // A wrong CRC does not hold back the registers: decode reports both, and the caller has to
        // look at crcOk.
        QCOMPARE(r.crcOk, crcOk);
        // An exception block still yields registers, and even a rain count made of its CRC bytes,
        // so this field must be looked at before those numbers are used.
        QCOMPARE(r.exception ? int(*r.exception) : -1, exception);
        QCOMPARE(r.rainCount() ? int(*r.rainCount()) : -1, rain);
        QCOMPARE(r.block, bytesOf(block));
    }

    void checks_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<Bytes>("block");
        QTest::addColumn<ReplyProblem>("problem");
        // How many leading bytes the verdict is about. Bytes beyond them are what makes a reply
        // Trailing.
        QTest::addColumn<int>("used");
        // Zero as long as the reply is not whole. This is a question of length and form, not of
        // whether the content is right.
        QTest::addColumn<int>("complete"); // completeLength of the whole block
        const Request query = dataQuery(1, 3, 0, 3);
        const Request coefficient = paramWrite(1, kCoefficientWriteRegister, 500);
        const Request change = addressChange(1, 5);
        // A standard Modbus device answers a single-register write by repeating the request, so
        // the frame serves as its own reply.
        const Bytes echo(coefficient.frame.begin(), coefficient.frame.end());
        Bytes noisy = framed("010306000C00000028");
        noisy.push_back(0x55);
        Bytes badCrc = framed("010306000C00000028");
        badCrc.back() ^= 0x01;
        QTest::newRow("010306000C00000028 valid")
            << query << framed("010306000C00000028") << ReplyProblem::None << 11 << 11;
        // Eight of the eleven bytes: all are counted as used, but the reply is not complete.
        QTest::newRow("010306000C000000 short")
            << query << bytesOf("010306000C000000") << ReplyProblem::Short << 8 << 0;
        // Complete at 11 although the CRC is wrong. Waiting for more bytes would not mend it;
        // checkReply names the problem.
        QTest::newRow("010306 wrong CRC") << query << badCrc << ReplyProblem::BadCrc << 11 << 11;
        QTest::newRow("020306 another slave")
            << query << framed("020306000C00000028") << ReplyProblem::WrongSlave << 11 << 11;
        QTest::newRow("010406 another function")
            << query << framed("010406000C00000028") << ReplyProblem::WrongFunction << 11 << 11;
        // The head claims 4 data bytes where three registers take 6. The CRC is right, so only the
        // comparison with the request finds this.
        QTest::newRow("010304 wrong byte count")
            << query << framed("010304000C00000028") << ReplyProblem::WrongByteCount << 11 << 11;
        // An exception is whole at 5 bytes, though 11 were expected. Without this rule a reader
        // would wait in vain for the other six.
        QTest::newRow("018302 exception, 5 bytes")
            << query << framed("018302") << ReplyProblem::Exception << 5 << 5;
        // The address is judged before the exception: a refusal by station 2 says nothing about a
        // request to station 1.
        QTest::newRow("028302 exception of another slave")
            << query << framed("028302") << ReplyProblem::WrongSlave << 5 << 5;
        QTest::newRow("valid then noise 55")
            << query << noisy << ReplyProblem::Trailing << 11 << 11;
        QTest::newRow("01060A0501F4 Modbus echo")
            << coefficient << echo << ReplyProblem::None << 8 << 8;
        // Six bytes is also the length of the short form, but 01 F4 is not the CRC of 01 06 0A 05,
        // so this is an echo still under way.
        QTest::newRow("01060A0501F4 echo cut at 6")
            << coefficient << Bytes(echo.begin(), echo.begin() + 6) << ReplyProblem::Short << 6
            << 0;
        // The short form carries 0B 05, whereas the request's register is 0B 00. It cannot be
        // checked as a plain copy of the request's first four bytes.
        QTest::newRow("01060B05 the gauge's short form")
            << change << framed("01060B05") << ReplyProblem::None << 6 << 6;
        QTest::newRow("01060B0000054BED address echo")
            << change << bytesOf("01060B0000054BED") << ReplyProblem::None << 8 << 8;
        // Complete and with a right CRC, but 0A stands where this request has 0B. There is no
        // problem value of its own for that: it is reported as WrongByteCount.
        QTest::newRow("01060A05 short form naming another register")
            << change << framed("01060A05") << ReplyProblem::WrongByteCount << 6 << 6;
        // A written value that equals the CRC of the request's first four bytes makes the
        // echo's first six bytes a valid short form; the echo is still the echo.
        for (const auto& [station, value] :
             std::vector<std::pair<int, int>>{{2, 10046}, {176, 70}, {179, 2}, {191, 850}}) {
            const Request write =
                paramWrite(std::uint8_t(station), kCoefficientWriteRegister, std::uint16_t(value));
            const Bytes request = toBytes(write.frame);
            // Proves the premise for each pair before its rows are added. If a pair did not
            // coincide, this would fail here instead of leaving rows that test nothing special.
            QVERIFY(crcValid(Bytes(request.begin(), request.begin() + 6))); // the coincidence
            const QByteArray name = "coefficient " + QByteArray::number(value) + " at address " +
                                    QByteArray::number(station);
            // With all eight bytes there the echo wins over the short form. Taking the six first
            // would leave the last two as trailing noise.
            QTest::newRow(name + ": its echo") << write << request << ReplyProblem::None << 8 << 8;
            // Complete as the short form; the read-on after it finds the echo's last two.
            QTest::newRow(name + ": the echo's first six, a short form")
                << write << Bytes(request.begin(), request.begin() + 6) << ReplyProblem::None << 6
                << 6;
            // Seven bytes are not yet the echo, so the short form stands and the seventh is left
            // over. One byte more turns the verdict from Trailing to None, and the complete length
            // from 6 to 8.
            QTest::newRow(name + ": the echo's first seven, a short form and one more")
                << write << Bytes(request.begin(), request.begin() + 7) << ReplyProblem::Trailing
                << 6 << 6;
        }
        Bytes echoThenNoise = echo;
        echoThenNoise.push_back(0x55);
        // Eight of nine bytes are used: the echo is recognised at the front of the block and need
        // not fill it.
        QTest::newRow("01060A0501F4 echo then noise 55")
            << coefficient << echoThenNoise << ReplyProblem::Trailing << 8 << 8;
        QTest::newRow("01060A05 the gauge's short form to a coefficient write")
            << coefficient << framed("01060A05") << ReplyProblem::None << 6 << 6;
        // Complete at 7, the expected length, and not at the threshold of 6, where the CRC's last
        // byte would still be missing.
        QTest::newRow("FA25020500 address read")
            << addressRead() << framed("FA25020500") << ReplyProblem::None << 7 << 7;
    }
    void checks() {
        QFETCH(Request, request);
        QFETCH(Bytes, block);
        QFETCH(ReplyProblem, problem);
        QFETCH(int, used);
        QFETCH(int, complete);
        // Both functions get the same whole block, so each row ties the verdict to the moment a
        // reader may stop.
        const ReplyCheck check = checkReply(request, block);
        QCOMPARE(check.problem, problem);
        QCOMPARE(int(check.used), used);
        QCOMPARE(int(completeLength(request, block)), complete);
    }

    // A reply that comes in pieces is complete only once its last byte is there.
    void completeAfterEveryPiece() {
        const Request query = dataQuery(1, 3, 0, 3);
        const Bytes reply = framed("010306000C00000028");
        // n runs from 0 to 10. On the way it passes 5 and 6, the lengths of an exception and of a
        // short form, and neither may be taken for the end of this reply.
        for (std::size_t n = 0; n < reply.size(); ++n)
            QCOMPARE(completeLength(query, Bytes(reply.begin(), reply.begin() + n)), 0u);
        QCOMPARE(completeLength(query, reply), reply.size());
    }

    void rainInMillimetres_data() {
        QTest::addColumn<int>("count");
        // A count is 0.2 mm, so 62 gives 12.4. The texts have one decimal: in double arithmetic 3
        // x 0.2 is not exactly 0.6, and that must not show.
        QTest::addColumn<QString>("mm");
        QTest::newRow("0") << 0 << "0.0";
        QTest::newRow("3") << 3 << "0.6";
        QTest::newRow("62") << 62 << "12.4";
        QTest::newRow("65534") << 65534 << "13106.8";
    }
    void rainInMillimetres() {
        QFETCH(int, count);
        QFETCH(QString, mm);
        QCOMPARE(QString::fromStdString(rainMm(unsigned(count))), mm);
    }

    void exceptionNames() {
        QCOMPARE(exceptionName(1), std::string("illegal function"));
        QCOMPARE(exceptionName(2), std::string("illegal data address"));
        QCOMPARE(exceptionName(3), std::string("illegal data value"));
        QCOMPARE(exceptionName(4), std::string("device failure"));
        // A code without a name of its own falls back to its number, so an unusual exception still
        // gets a readable text.
        QCOMPARE(exceptionName(11), std::string("exception 11"));
    }
};

QTEST_GUILESS_MAIN(TstProtocol)
#include "tst_protocol.moc"
