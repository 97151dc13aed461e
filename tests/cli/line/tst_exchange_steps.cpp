// The exchange's steps that decide from bytes alone: where the adapter's echo ends and the
// reply begins, when a reply is complete, and what an exchange came to.
#include "cli/line/exchange_steps.h"
#include "core/protocol/crc16.h"

#include <QtTest>

namespace {

Bytes hexBytesOf(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Request kQuery = dataQuery(1, 3, 0, 3);
const Bytes kReply = withCrc(hexBytesOf("010306000700000078"));
const Request kWrite = paramWrite(1, kCoefficientWriteRegister, 640);

} // namespace

Q_DECLARE_METATYPE(EchoMode)
Q_DECLARE_METATYPE(KnownEcho)
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(TryEnd)
Q_DECLARE_METATYPE(Outcome::Result)

class TstExchangeSteps : public QObject {
    Q_OBJECT
private slots:
    void completion_data() {
        QTest::addColumn<EchoMode>("mode");
        QTest::addColumn<KnownEcho>("known");
        QTest::addColumn<Request>("request");
        QTest::addColumn<Bytes>("got");
        QTest::addColumn<int>("complete"); // the reply's length after the echo, 0: not yet
        QTest::addColumn<int>("echo");     // the echo's length told, -1: not told yet
        QTest::addColumn<bool>("found");   // an echo told by this call
        const Bytes queryEcho = toBytes(kQuery.frame);
        const Bytes writeEcho = toBytes(kWrite.frame);
        QTest::newRow("auto, the reply alone")
            << EchoMode::Auto << KnownEcho::Unknown << kQuery << kReply << 11 << 0 << false;
        QTest::newRow("auto, 010306 a start: not complete")
            << EchoMode::Auto << KnownEcho::Unknown << kQuery << hexBytesOf("010306") << 0 << 0
            << false;
        QTest::newRow("auto, 0103 could be the echo's start: untold")
            << EchoMode::Auto << KnownEcho::Unknown << kQuery << hexBytesOf("0103") << 0 << -1
            << false;
        QTest::newRow("auto, echo and reply: the echo found")
            << EchoMode::Auto << KnownEcho::Unknown << kQuery << join(queryEcho, kReply) << 11 << 8
            << true;
        QTest::newRow("off, echo and reply: the echo taken as the reply's start")
            << EchoMode::Off << KnownEcho::Unknown << kQuery << join(queryEcho, kReply) << 11 << 0
            << false;
        QTest::newRow("on, the echo alone: waits for the reply")
            << EchoMode::On << KnownEcho::Unknown << kQuery << queryEcho << 0 << 8 << true;
        QTest::newRow("auto unknown, the write back alone: untold until the try ends")
            << EchoMode::Auto << KnownEcho::Unknown << kWrite << writeEcho << 0 << -1 << false;
        QTest::newRow("auto absent, the write back alone: the gauge's echo reply")
            << EchoMode::Auto << KnownEcho::Absent << kWrite << writeEcho << 8 << 0 << false;
        // 10046 at address 2: the echo's first six bytes are a whole short form.
        const Request write10046 = paramWrite(2, kCoefficientWriteRegister, 10046);
        const Bytes start10046(write10046.frame.begin(), write10046.frame.begin() + 6);
        QTest::newRow("on, 02060A05273E the echo's start: waits for the rest")
            << EchoMode::On << KnownEcho::Unknown << write10046 << start10046 << 0 << -1 << false;
        QTest::newRow("auto unknown, 02060A05273E: the short form at once")
            << EchoMode::Auto << KnownEcho::Unknown << write10046 << start10046 << 6 << 0 << false;
        QTest::newRow("auto present, the write back alone: the adapter's echo")
            << EchoMode::Auto << KnownEcho::Present << kWrite << writeEcho << 0 << 8 << true;
    }
    void completion() {
        QFETCH(EchoMode, mode);
        QFETCH(KnownEcho, known);
        QFETCH(Request, request);
        QFETCH(Bytes, got);
        QFETCH(int, complete);
        QFETCH(int, echo);
        QFETCH(bool, found);
        ExchangeTry t(mode);
        t.got = got;
        bool echoFound = false;
        QCOMPARE(
            int(exchange_steps::completion(request, t, EchoView{mode, known}, known, echoFound)),
            complete);
        QCOMPARE(echoFound, found);
        QCOMPARE(t.echoTold ? int(t.echo) : -1, echo);
    }

    // A write back whole at the try's end is the gauge's echo reply only when nothing of the
    // try was told to be the adapter's echo.
    void heldAtTheEnd() {
        ExchangeTry untold(EchoMode::Auto);
        untold.got = toBytes(kWrite.frame);
        QCOMPARE(int(exchange_steps::heldAtTheEnd(kWrite, untold)), 8);
        ExchangeTry read(EchoMode::Auto);
        read.got = toBytes(kQuery.frame);
        QCOMPARE(int(exchange_steps::heldAtTheEnd(kQuery, read)), 0);
        ExchangeTry told(EchoMode::Auto);
        told.got = toBytes(kWrite.frame);
        told.echoTold = true;
        told.echo = 8;
        QCOMPARE(int(exchange_steps::heldAtTheEnd(kWrite, told)), 0);
    }

    void unanswered_data() {
        QTest::addColumn<TryEnd>("end");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<Bytes>("noise");
        QTest::addColumn<Outcome::Result>("result");
        using R = Outcome::Result;
        QTest::newRow("time-out, silence") << TryEnd::Deadline << false << Bytes{} << R::NoReply;
        QTest::newRow("time-out, 0103 came: invalid")
            << TryEnd::Deadline << false << hexBytesOf("0103") << R::Invalid;
        QTest::newRow("a time-out as Ctrl-C comes is a time-out")
            << TryEnd::Deadline << true << Bytes{} << R::NoReply;
        QTest::newRow("Ctrl-C before the time-out")
            << TryEnd::Interrupted << true << Bytes{} << R::Interrupted;
        QTest::newRow("the line failed") << TryEnd::LineFailed << true << Bytes{} << R::LineFailed;
    }
    void unanswered() {
        QFETCH(TryEnd, end);
        QFETCH(bool, interrupted);
        QFETCH(Bytes, noise);
        QFETCH(Outcome::Result, result);
        const Outcome out = exchange_steps::unanswered(end, interrupted, noise);
        QCOMPARE(out.result, result);
        QCOMPARE(hexBytes(out.block), hexBytes(noise));
    }

    void answered_data() {
        QTest::addColumn<Bytes>("block");
        QTest::addColumn<Outcome::Result>("result");
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<Bytes>("noise");
        using R = Outcome::Result;
        Bytes badCrc = kReply;
        badCrc.back() ^= 0x01;
        QTest::newRow("010306000700000078 whole") << kReply << R::Reply << kReply << Bytes{};
        QTest::newRow("reply 55: 55 is noise")
            << join(kReply, hexBytesOf("55")) << R::Reply << kReply << hexBytesOf("55");
        QTest::newRow("bad CRC") << badCrc << R::Invalid << badCrc << Bytes{};
        QTest::newRow("018302 exception") << withCrc(hexBytesOf("018302")) << R::Exception
                                          << withCrc(hexBytesOf("018302")) << Bytes{};
        const Bytes other = withCrc(hexBytesOf("020306000700000078"));
        QTest::newRow("020306 another slave") << other << R::Invalid << other << Bytes{};
    }
    void answered() {
        QFETCH(Bytes, block);
        QFETCH(Outcome::Result, result);
        QFETCH(Bytes, reply);
        QFETCH(Bytes, noise);
        const Outcome out = exchange_steps::answered(kQuery, block, {});
        QCOMPARE(out.result, result);
        QCOMPARE(hexBytes(out.block), hexBytes(reply));
        QCOMPARE(hexBytes(out.noise), hexBytes(noise));
        if (result == Outcome::Result::Reply)
            QCOMPARE(out.reading.registers, (std::vector<std::uint16_t>{7, 0, 120}));
    }
};

QTEST_GUILESS_MAIN(TstExchangeSteps)
#include "tst_exchange_steps.moc"
