// CRC, hex texts and the number rules: the pure pieces that every frame is built from.
#include "core/protocol/crc16.h"
#include "core/protocol/hex_text.h"
#include "core/protocol/number.h"
#include "core/session/request_crc.h"

#include <QtTest>

namespace {
Bytes bytesOf(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}
std::string str(const QString& s) {
    return s.toStdString();
}
} // namespace

// Some slots bear the name of the free function they test (readNumber, paramWord). Inside the
// class the slot hides that function, so the calls need a leading `::`; without it the slot would
// name itself.
class TstCodec : public QObject {
    Q_OBJECT
private slots:
    void crc16_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The split follows the wire order, low byte first: 0x4B37 is expected as 37, then 4B.
        // HiByte holds the byte that goes out first, whatever its name suggests.
        QTest::addColumn<int>("low");  // HiByte: first on the wire
        QTest::addColumn<int>("high"); // LoByte
        // The CRC-16/MODBUS catalogue check value over "123456789" is 0x4B37.
        QTest::newRow("313233343536373839") << QByteArray("123456789") << 0x37 << 0x4B;
        // Frames whose CRC bytes are given with the request examples of the gauge.
        QTest::newRow("020300000001") << QByteArray::fromHex("020300000001") << 0x84 << 0x39;
        QTest::newRow("020300050001") << QByteArray::fromHex("020300050001") << 0x94 << 0x38;
        QTest::newRow("020300060001") << QByteArray::fromHex("020300060001") << 0x64 << 0x38;
        QTest::newRow("02060A0503E8") << QByteArray::fromHex("02060A0503E8") << 0x9A << 0x9E;
        QTest::newRow("FA2502000001") << QByteArray::fromHex("FA2502000001") << 0x99 << 0xFE;
        QTest::newRow("01060B000005") << QByteArray::fromHex("01060B000005") << 0x4B << 0xED;
        // With no bytes to work on, the CRC register keeps its start value 0xFFFF, which gives FF
        // FF.
        QTest::newRow("empty") << QByteArray() << 0xFF << 0xFF;
    }
    void crc16() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, low);
        QFETCH(int, high);
        ExchangeState s;
        const Bytes b = bytesOf(bytes);
        // The last argument is the index of the last byte, not a count: 8 for the nine bytes of
        // "123456789", and -1 for the empty row, where nothing may be read.
        Crc16(s, b.data(), static_cast<std::int16_t>(b.size()) - 1);
        QCOMPARE(s.HiByte, low);
        QCOMPARE(int(s.LoByte), high);
        // The same two bytes must come out of withCrc at the end of the frame, so both ways to the
        // CRC are held to one set of values.
        const Bytes framed = withCrc(b);
        QCOMPARE(int(framed[framed.size() - 2]), low);
        QCOMPARE(int(framed.back()), high);
        if (bytes.isEmpty())
            return; // a bare CRC is no frame
        QVERIFY(crcValid(framed));
        Bytes broken = framed;
        // One flipped bit in the stored CRC is enough: the CRC computed over the untouched bytes
        // no longer matches it.
        broken.back() ^= 0x01;
        QVERIFY(!crcValid(broken));
    }

    void formatHex_data() {
        QTest::addColumn<int>("byte");
        QTest::addColumn<QString>("hex");
        // The first element alone spells out std::pair; the list's element type comes from it, and
        // the bare braces after it are converted to that type.
        for (auto [b, h] : {std::pair{0x00, "00"},
                            {0x0A, "0A"},
                            {0x0F, "0F"},
                            {0x10, "10"},
                            {0xAB, "AB"},
                            {0xFF, "FF"}})
            QTest::newRow(h) << b << QString(h);
    }
    void formatHex() {
        QFETCH(int, byte);
        QFETCH(QString, hex);
        QCOMPARE(QString::fromStdString(FormatHex(static_cast<std::uint8_t>(byte))), hex);
    }
    // Goes through all 256 byte values, so a lost leading zero or a lower-case digit shows up
    // wherever it occurs.
    void formatHexIsAlwaysTwoUppercaseDigits() {
        for (int b = 0; b < 256; ++b) {
            const std::string h = FormatHex(static_cast<std::uint8_t>(b));
            QCOMPARE(h.size(), std::size_t(2));
            QCOMPARE(std::stoi(h, nullptr, 16), b);
            // The read-back above takes "ab" as readily as "AB", so the letter case needs this
            // check of its own.
            QVERIFY(QString::fromStdString(h) == QString::fromStdString(h).toUpper());
        }
    }

    void hexTexts_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("received");
        // Sent text has a blank after each byte, received text a blank before each. Both are three
        // characters a byte, here 24 for 8 bytes, and neither may be trimmed.
        QTest::newRow("0203000000018439")
            << QByteArray::fromHex("0203000000018439") << "02 03 00 00 00 01 84 39 "
            << " 02 03 00 00 00 01 84 39";
        QTest::newRow("01AB0F") << QByteArray::fromHex("01AB0F") << "01 AB 0F "
                                << " 01 AB 0F";
        QTest::newRow("000F10FF") << QByteArray::fromHex("000F10FF") << "00 0F 10 FF "
                                  << " 00 0F 10 FF";
        QTest::newRow("empty") << QByteArray() << ""
                               << "";
    }
    void hexTexts() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, sent);
        QFETCH(QString, received);
        QCOMPARE(QString::fromStdString(sentHexText(bytesOf(bytes))), sent);
        QCOMPARE(QString::fromStdString(receivedHexText(bytesOf(bytes))), received);
    }

    void readNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNum");
        // For texts that are no number this column is only a filler; the test does not look at it.
        QTest::addColumn<double>("value");
        QTest::newRow("12") << "12" << true << 12.0;
        QTest::newRow("blanks") << "  7\t" << true << 7.0;
        QTest::newRow("sign+") << "+3" << true << 3.0;
        QTest::newRow("-0") << "-0" << true << 0.0;
        QTest::newRow(".5") << ".5" << true << 0.5;
        QTest::newRow("5.") << "5." << true << 5.0;
        QTest::newRow("exp") << "1.5e3" << true << 1500.0;
        QTest::newRow("exp-") << "25E-1" << true << 2.5;
        // A number too small for a double counts as zero, while one too large (1e400, with doubles
        // ending near 1.8e308) is no number at all.
        QTest::newRow("underflow") << "1e-400" << true << 0.0;
        // The mantissa is itself small: the value is 1e-408, far below the smallest double.
        QTest::newRow("underflow long") << "0.000000001e-399" << true << 0.0;
        // Found by fuzzing: a negative exponent does not make a huge mantissa small.
        QTest::newRow("overflow, negative exponent")
            << "-" + QString(330, '9') + "e-1" << false << 0.0;
        // The exponent does not fit a signed 64-bit integer. Its sign still has to decide the
        // outcome: no number here, zero in the next row.
        QTest::newRow("overflow huge exponent") << "1e99999999999999999999" << false << 0.0;
        QTest::newRow("underflow huge exponent") << "1e-99999999999999999999" << true << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("blank") << "   " << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("overflow") << "1e400" << false << 0.0;
        // The C library's strtod would accept 0x10, inf and nan, so a reader built on it has to
        // refuse these forms itself.
        QTest::newRow("hex") << "0x10" << false << 0.0;
        QTest::newRow("comma") << "1,5" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("dot") << "." << false << 0.0;
        QTest::newRow("e only") << "1e" << false << 0.0;
        QTest::newRow("inner blank") << "1 2" << false << 0.0;
        QTest::newRow("two signs") << "+-1" << false << 0.0;
        // Full-width digits reach readNumber as several UTF-8 bytes each; only ASCII digits count.
        QTest::newRow("fullwidth") << "１２" << false << 0.0;
    }
    void readNumber() {
        QFETCH(QString, text);
        QFETCH(bool, isNum);
        QFETCH(double, value);
        const auto n = ::readNumber(str(text));
        // On a mismatch QCOMPARE leaves the function, so the dereference below is reached only
        // when there is a value.
        QCOMPARE(n.has_value(), isNum);
        // The comparison is relative, so an expected 0.0 is met by zero alone, not by something
        // merely tiny. Zero's sign is not looked at, which lets -0 pass.
        if (isNum)
            QCOMPARE(*n, value);
    }

    void wholeAndRounded_data() {
        QTest::addColumn<double>("x");
        // The whole part goes down, not towards zero: -0.5 gives -1 and -1.5 gives -2.
        QTest::addColumn<double>("whole");
        // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4. Rounding half up would fail on
        // 2.5.
        QTest::addColumn<double>("rounded");
        QTest::newRow("2.9") << 2.9 << 2.0 << 3.0;
        QTest::newRow("-0.5") << -0.5 << -1.0 << -0.0;
        QTest::newRow("2.5") << 2.5 << 2.0 << 2.0;
        QTest::newRow("3.5") << 3.5 << 3.0 << 4.0;
        QTest::newRow("3.4") << 3.4 << 3.0 << 3.0;
        QTest::newRow("60000.6") << 60000.6 << 60000.0 << 60001.0;
        QTest::newRow("-1.5") << -1.5 << -2.0 << -2.0;
    }
    void wholeAndRounded() {
        QFETCH(double, x);
        QFETCH(double, whole);
        QFETCH(double, rounded);
        QCOMPARE(wholePart(x), whole);
        QCOMPARE(roundHalfEven(x), rounded);
    }

    void frameBytes_data() {
        QTest::addColumn<QString>("text");
        // Added for wholeByte only; roundedByte is called without it, so its column is about the
        // bare text.
        QTest::addColumn<int>("add");
        QTest::addColumn<int>("whole");   // -1: does not fit
        QTest::addColumn<int>("rounded"); // -1: does not fit
        QTest::newRow("0") << "0" << 0 << 0 << 0;
        QTest::newRow("255") << "255" << 0 << 255 << 255;
        QTest::newRow("255.4") << "255.4" << 0 << 255 << 255;
        // The two rules part here: the whole part is 255 and fits, but the tie rounds to the even
        // 256, which does not.
        QTest::newRow("255.5") << "255.5" << 0 << 255 << -1;
        QTest::newRow("256") << "256" << 0 << -1 << -1;
        QTest::newRow("300") << "300" << 0 << -1 << -1;
        // The reverse case: the whole part is -1 and does not fit, while the tie rounds to zero,
        // which does.
        QTest::newRow("-0.5") << "-0.5" << 0 << -1 << 0;
        QTest::newRow("-0") << "-0" << 0 << 0 << 0;
        QTest::newRow("letters") << "x" << 0 << -1 << -1;
        // The range applies to the sum: 251 + 6 = 257 is refused and 249 + 6 = 255 is the last
        // that fits. In the same way -5 + 6 = 1 is accepted although -5 alone is no byte.
        QTest::newRow("251+6") << "251" << 6 << -1 << 251;
        QTest::newRow("249+6") << "249" << 6 << 255 << 249;
        QTest::newRow("-5+6") << "-5" << 6 << 1 << -1;
    }
    void frameBytes() {
        QFETCH(QString, text);
        QFETCH(int, add);
        QFETCH(int, whole);
        QFETCH(int, rounded);
        const auto w = wholeByte(str(text), add);
        QCOMPARE(w ? int(*w) : -1, whole);
        const auto r = roundedByte(str(text));
        QCOMPARE(r ? int(*r) : -1, rounded);
    }

    void paramWord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("word"); // -1: no word
        QTest::newRow("1000") << "1000" << 0x03E8;
        // Ties to even again: 1000.5 goes down to 1000 and 1001.5 up to 1002.
        QTest::newRow("1000.5") << "1000.5" << 1000;
        QTest::newRow("1001.5") << "1001.5" << 1002;
        QTest::newRow("-1") << "-1" << 0xFFFF;
        // Negative values wrap as two's complement: 65536 - 1000 = 64536 = 0xFC18. The range
        // reaches down to -65535, so one word can stand for two values: -1 and 65535 are both
        // 0xFFFF.
        QTest::newRow("-1000") << "-1000" << 0xFC18;
        QTest::newRow("-65535") << "-65535" << 0x0001;
        QTest::newRow("65535") << "65535" << 0xFFFF;
        // As a 32-bit float 65535.001 is exactly 65535.
        QTest::newRow("65535.001") << "65535.001" << 0xFFFF;
        // Rounds to -1, hence 0xFFFF. The next two round to zero from below and get no word,
        // whereas a true -0 gives 0.
        QTest::newRow("-0.7") << "-0.7" << 0xFFFF;
        QTest::newRow("-0.3") << "-0.3" << -1;
        QTest::newRow("-0.5") << "-0.5" << -1;
        QTest::newRow("-0") << "-0" << 0;
        QTest::newRow("65536") << "65536" << -1;
        QTest::newRow("-65536") << "-65536" << -1;
        // Beyond the largest 32-bit float, about 3.4e38. readFloat must still return a value for
        // it, and it is paramWord that refuses.
        QTest::newRow("1e39") << "1e39" << -1;
    }
    void paramWord() {
        QFETCH(QString, text);
        QFETCH(int, word);
        const auto v = readFloat(str(text));
        QVERIFY(v.has_value());
        const auto w = ::paramWord(*v);
        QCOMPARE(w ? int(*w) : -1, word);
    }
};

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
