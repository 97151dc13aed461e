// Lines of the exchange log: what each frame and block says in its columns, and CSV
// quoting that readers take back as it was.
#include "core/protocol/crc16.h"
#include "core/session/exchange_record.h"

#include <QtTest>

namespace {

Bytes bytesOf(const QByteArray& a) {
    return Bytes(a.begin(), a.end());
}
QByteArray framed(const char* hex) {
    const Bytes b = withCrc(bytesOf(QByteArray::fromHex(hex)));
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

constexpr auto Sent = ExchangeRecord::Direction::Sent;
constexpr auto Received = ExchangeRecord::Direction::Received;
constexpr auto Shown = ExchangeRecord::Fate::Shown;
constexpr auto Dropped = ExchangeRecord::Fate::Dropped;
constexpr std::int16_t code(ReplyKind kind) {
    return static_cast<std::int16_t>(kind);
}

} // namespace

Q_DECLARE_METATYPE(ExchangeRecord::Direction)
Q_DECLARE_METATYPE(ExchangeRecord::Fate)

class TstExchangeRecord : public QObject {
    Q_OBJECT
private slots:
    void header() {
        QCOMPARE(QString::fromStdString(exchangeLogHeader()),
                 QString("time,direction,bytes,expected,crc,handled,registers,rain_mm\n"));
    }

    void line_data() {
        QTest::addColumn<ExchangeRecord::Direction>("direction");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("replyLength");
        QTest::addColumn<int>("start");
        QTest::addColumn<ExchangeRecord::Fate>("fate");
        QTest::addColumn<QString>("line"); // after the time field

        // The sent text ends in a blank, so it is quoted: readers that trim keep it.
        QTest::newRow("sent 010300000001840A")
            << Sent << QByteArray::fromHex("010300000001840A") << int(code(ReplyKind::Data)) << 7
            << 0 << Shown << "sent,\"01 03 00 00 00 01 84 0A \",Data,,,,";
        QTest::newRow("sent FA250200000199FE")
            << Sent << QByteArray::fromHex("FA250200000199FE") << int(code(ReplyKind::Address)) << 7
            << 0 << Shown << "sent,\"FA 25 02 00 00 01 99 FE \",Address,,,,";
        // 0x012C = 300 counts of 0.2 mm.
        QTest::newRow("received 010302012C, register 0")
            << Received << framed("010302012C") << int(code(ReplyKind::Data)) << 7 << 0 << Shown
            << "received,\"" + hexReceived(framed("010302012C")) + "\",Data,ok,shown,0=300,60.0";
        QTest::newRow("received 010306000CFFFF0028, three registers")
            << Received << framed("010306000CFFFF0028") << int(code(ReplyKind::Data)) << 11 << 0
            << Shown
            << "received,\"" + hexReceived(framed("010306000CFFFF0028")) +
                   "\",Data,ok,shown,0=12 1=65535 2=40,2.4";
        // Numbered from the query's start address; without register 0 there is no rain.
        QTest::newRow("received 010306000CFFFF0028 from register 1")
            << Received << framed("010306000CFFFF0028") << int(code(ReplyKind::Data)) << 11 << 1
            << Shown
            << "received,\"" + hexReceived(framed("010306000CFFFF0028")) +
                   "\",Data,ok,shown,1=12 2=65535 3=40,";
        QTest::newRow("received 0103020001 with a broken CRC")
            << Received << QByteArray::fromHex("0103020001FFFF") << int(code(ReplyKind::Data)) << 7
            << 0 << Shown << "received,\" 01 03 02 00 01 FF FF\",Data,bad,shown,0=1,0.2";
        // Reply handling reads as far as the block goes: two registers of the three.
        QTest::newRow("received 010306000CFFFF, short")
            << Received << QByteArray::fromHex("010306000CFFFF") << int(code(ReplyKind::Data)) << 11
            << 0 << Shown << "received,\" 01 03 06 00 0C FF FF\",Data,bad,shown,0=12 1=65535,2.4";
        // A block longer than expected: only replyLength bounds the registers.
        QTest::newRow("received 0103020005 plus garbage")
            << Received << framed("0103020005") + QByteArray::fromHex("AABB")
            << int(code(ReplyKind::Data)) << 7 << 0 << Shown
            << "received,\"" + hexReceived(framed("0103020005") + QByteArray::fromHex("AABB")) +
                   "\",Data,bad,shown,0=5,1.0";
        QTest::newRow("received 0183 02, exception, dropped")
            << Received << framed("018302") << int(code(ReplyKind::Data)) << 7 << 0 << Dropped
            << "received,\"" + hexReceived(framed("018302")) + "\",Data,ok,dropped,,";
        QTest::newRow("received 01030203E8, parameter read")
            << Received << framed("01030203E8") << int(code(ReplyKind::ParamRead)) << 7 << 5
            << Shown
            << "received,\"" + hexReceived(framed("01030203E8")) + "\",ParamRead,ok,shown,,";
        QTest::newRow("received 01030600050006000700AA, nothing expected")
            << Received << QByteArray::fromHex("01030600050006000700AA") << 0 << 11 << 0 << Shown
            << "received,\" 01 03 06 00 05 00 06 00 07 00 AA\",None,bad,shown,,";
        QTest::newRow("received 010302FFFF, count 65535")
            << Received << framed("010302FFFF") << int(code(ReplyKind::Data)) << 7 << 0 << Shown
            << "received,\"" + hexReceived(framed("010302FFFF")) +
                   "\",Data,ok,shown,0=65535,13107.0";
        QTest::newRow("received nothing") << Received << QByteArray() << int(code(ReplyKind::Data))
                                          << 7 << 0 << Shown << "received,,Data,bad,shown,,";
        QTest::newRow("received 01, unknown kind 4")
            << Received << QByteArray::fromHex("01") << 4 << 7 << 0 << Shown
            << "received,\" 01\",4,bad,shown,,";
    }
    void line() {
        QFETCH(ExchangeRecord::Direction, direction);
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        QFETCH(int, replyLength);
        QFETCH(int, start);
        QFETCH(ExchangeRecord::Fate, fate);
        QFETCH(QString, line);
        ExchangeRecord r;
        r.direction = direction;
        r.bytes = bytesOf(bytes);
        r.expected = static_cast<ReplyKind>(expected);
        r.replyLength = replyLength;
        r.startRegister = static_cast<std::uint16_t>(start);
        r.fate = fate;
        const std::string time = "2026-05-01T14:03:07.123+08:00";
        QCOMPARE(QString::fromStdString(exchangeLogLine(time, r)),
                 QString::fromStdString(time) + ',' + line + '\n');
    }

    void rain_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("mm");
        QTest::newRow("0") << 0 << "0.0";
        QTest::newRow("1") << 1 << "0.2";
        QTest::newRow("3") << 3 << "0.6";
        QTest::newRow("4") << 4 << "0.8";
        QTest::newRow("5") << 5 << "1.0";
        QTest::newRow("62") << 62 << "12.4";
        QTest::newRow("65534") << 65534 << "13106.8";
    }
    void rain() {
        QFETCH(int, count);
        QFETCH(QString, mm);
        ExchangeRecord r;
        r.direction = Received;
        r.expected = ReplyKind::Data;
        r.replyLength = 7;
        r.bytes = withCrc({0x01, 0x03, 0x02, std::uint8_t(count >> 8), std::uint8_t(count & 0xFF)});
        const QString line = QString::fromStdString(exchangeLogLine("t", r));
        QCOMPARE(line.section(',', -1).trimmed(), mm);
    }

    void csvField_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "Data"
                               << "Data";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("inner blanks") << "0=12 1=40"
                                      << "0=12 1=40";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("leading blank") << " 01"
                                       << "\" 01\"";
        QTest::newRow("trailing blank") << "01 "
                                        << "\"01 \"";
    }
    void csvField() {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(QString::fromStdString(::csvField(text.toStdString())), field);
    }

private:
    static QString hexReceived(const QByteArray& block) {
        return ' ' + QString(block.toHex(' ').toUpper());
    }
};

QTEST_APPLESS_MAIN(TstExchangeRecord)
#include "tst_exchange_record.moc"
