// One exchange on the blocking line, over a line that answers each request from a script:
// pieces, silence, late replies, noise after a reply, both write-reply shapes, and what the
// link publishes for -v and --log. The script's times are fixed offsets from the request's
// write, so a busy machine changes how long a row takes, not what it finds.
#include "cli/line/gauge_link.h"
#include "core/protocol/crc16.h"
#include "tests/cli/line/scripted_line.h"

#include <QtTest>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;

Bytes hexBytesOf(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}
Bytes framed(const char* hex) {
    return withCrc(hexBytesOf(hex));
}
Bytes join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Rig {
    ScriptedLine line;
    GaugeLink link{line, "/dev/null", 1200};
    QStringList records; // "sent 8", "received 11 shown", "received 1 dropped"
    std::vector<ExchangeRecord> raw;

    QStringList notes;

    explicit Rig(int timeoutMs = 40, int retries = 0) {
        [&] { QVERIFY(!link.open()); }();
        link.setTiming(timeoutMs, retries);
        link.onNote([this](const std::string& text) { notes << QString::fromStdString(text); });
        link.onExchange([this](const ExchangeRecord& r) {
            static const char* fates[] = {"shown", "dropped", "waiting"};
            records << (r.direction == ExchangeRecord::Direction::Sent
                            ? QStringLiteral("sent %1").arg(r.bytes.size())
                            : QStringLiteral("received %1 %2")
                                  .arg(r.bytes.size())
                                  .arg(fates[int(r.fate)]));
            raw.push_back(r);
        });
    }
};

const Request kQuery = dataQuery(1, 3, 0, 3);
const Bytes kReply = framed("010306000700000078");

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Outcome::Result)
Q_DECLARE_METATYPE(EchoMode)
Q_DECLARE_METATYPE(Request)

class TstGaugeLink : public QObject {
    Q_OBJECT
private slots:
    // At 1200 baud the frame gap is 29 ms and the try's time-out here 40 ms: a chunk at 50 ms
    // falls in the pause before the retry, one at 100 ms after the last try.
    void readRequest_data() {
        QTest::addColumn<int>("retries");
        QTest::addColumn<QList<Answer>>("answers");
        QTest::addColumn<Outcome::Result>("result");
        QTest::addColumn<Bytes>("block");
        QTest::addColumn<Bytes>("noise");
        QTest::addColumn<QStringList>("records");
        using R = Outcome::Result;
        const Bytes none;
        const Bytes other = framed("020306000700000078");
        QTest::newRow("010306000700000078 9497 whole")
            << 0 << QList<Answer>{{{kReply, 0}}} << R::Reply << kReply << none
            << QStringList{"sent 8", "received 11 shown"};
        QTest::newRow("010306 | 0007 | 00000078 9497 in pieces")
            << 0
            << QList<Answer>{{{hexBytesOf("010306"), 0},
                              {hexBytesOf("0007"), 3},
                              {Bytes(kReply.begin() + 5, kReply.end()), 6}}}
            << R::Reply << kReply << none << QStringList{"sent 8", "received 11 shown"};
        QTest::newRow("no answer, one retry") << 1 << QList<Answer>{} << R::NoReply << none << none
                                              << QStringList{"sent 8", "sent 8"};
        QTest::newRow("010306 then 0103: garbled, each try's bytes dropped")
            << 1 << QList<Answer>{{{hexBytesOf("010306"), 0}}, {{hexBytesOf("0103"), 0}}}
            << R::Invalid << hexBytesOf("0103060103") << hexBytesOf("0103060103")
            << QStringList{"sent 8", "received 3 dropped", "sent 8", "received 2 dropped"};
        QTest::newRow("reply in the pause before the retry is the answer")
            << 1 << QList<Answer>{{{kReply, 50}}} << R::Reply << kReply << none
            << QStringList{"sent 8", "received 11 shown"};
        QTest::newRow("reply after the last try is nobody's")
            << 0 << QList<Answer>{{{kReply, 100}}} << R::NoReply << none << none
            << QStringList{"sent 8"};
        QTest::newRow("55 within a gap after the reply: noise")
            << 0 << QList<Answer>{{{kReply, 0}, {hexBytesOf("55"), 10}}} << R::Reply << kReply
            << hexBytesOf("55") << QStringList{"sent 8", "received 11 shown", "received 1 dropped"};
        QTest::newRow("reply and 55 in one chunk: the record shows both")
            << 0 << QList<Answer>{{{join(kReply, hexBytesOf("55")), 0}}} << R::Reply << kReply
            << hexBytesOf("55") << QStringList{"sent 8", "received 12 shown"};
        QTest::newRow("018302 exception")
            << 0 << QList<Answer>{{{framed("018302"), 0}}} << R::Exception << framed("018302")
            << none << QStringList{"sent 8", "received 5 shown"};
        QTest::newRow("018302 exception, a retry left: the gauge's answer, not retried")
            << 1 << QList<Answer>{{{framed("018302"), 0}}} << R::Exception << framed("018302")
            << none << QStringList{"sent 8", "received 5 shown"};
        QTest::newRow("020306 another slave, no retry left: invalid")
            << 0 << QList<Answer>{{{other, 0}}} << R::Invalid << other << none
            << QStringList{"sent 8", "received 11 shown"};
        QTest::newRow("020306 another slave, then silence: retried, the stranger is noise")
            << 1 << QList<Answer>{{{other, 0}}} << R::Invalid << other << other
            << QStringList{"sent 8", "received 11 dropped", "sent 8"};
        Bytes badCrc = kReply;
        badCrc.back() ^= 0x40;
        QTest::newRow("bad CRC, then the reply: retried and read")
            << 1 << QList<Answer>{{{badCrc, 0}}, {{kReply, 0}}} << R::Reply << kReply << badCrc
            << QStringList{"sent 8", "received 11 dropped", "sent 8", "received 11 shown"};
        QTest::newRow("bad CRC and its tail 55 within a gap: dropped together, then the reply")
            << 1 << QList<Answer>{{{badCrc, 0}, {hexBytesOf("55"), 10}}, {{kReply, 0}}} << R::Reply
            << kReply << join(badCrc, hexBytesOf("55"))
            << QStringList{"sent 8", "received 11 dropped", "received 1 dropped", "sent 8",
                           "received 11 shown"};
        QTest::newRow("bad CRC in the pause before the retry: the retry still goes out")
            << 1 << QList<Answer>{{{badCrc, 50}}, {{kReply, 0}}} << R::Reply << kReply << badCrc
            << QStringList{"sent 8", "received 11 dropped", "sent 8", "received 11 shown"};
    }
    void readRequest() {
        QFETCH(int, retries);
        QFETCH(QList<Answer>, answers);
        QFETCH(Outcome::Result, result);
        QFETCH(Bytes, block);
        QFETCH(Bytes, noise);
        QFETCH(QStringList, records);
        Rig r(40, retries);
        for (const Answer& a : answers)
            r.line.answers.push_back(a);
        const Outcome out = r.link.exchange(kQuery);
        QCOMPARE(out.result, result);
        QVERIFY(out.sent);
        QCOMPARE(hexBytes(out.block), hexBytes(block));
        QCOMPARE(hexBytes(out.noise), hexBytes(noise));
        QCOMPARE(r.records, records);
        QCOMPARE(r.line.written.size(), std::size_t(records.count("sent 8")));
        if (result == Outcome::Result::Reply)
            QCOMPARE(out.reading.registers, (std::vector<std::uint16_t>{7, 0, 120}));
    }

    // Where the written value is the CRC of the request's first four bytes (coefficient 10046
    // at address 2), the echo's first six bytes are a valid short form: they are taken at
    // once, and two more within a gap that make the request whole show it was the echo.
    void writeShortFormOrEcho_data() {
        QTest::addColumn<int>("lastTwoMs"); // -1: they never come
        QTest::addColumn<int>("blockSize");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("02060A05273E: the short form")
            << -1 << 6 << QStringList{"sent 8", "received 6 shown"};
        QTest::newRow("02060A05273E | 0000 within a gap: the echo")
            << 10 << 8 << QStringList{"sent 8", "received 8 shown"};
        QTest::newRow("02060A05273E0000 at once: the echo")
            << 0 << 8 << QStringList{"sent 8", "received 8 shown"};
    }
    void writeShortFormOrEcho() {
        QFETCH(int, lastTwoMs);
        QFETCH(int, blockSize);
        QFETCH(QStringList, records);
        const Request write = paramWrite(2, kCoefficientWriteRegister, 10046);
        const Bytes frame = toBytes(write.frame);
        Rig r(40, 1);
        Answer answer;
        if (lastTwoMs == 0) {
            answer.push_back({frame, 0});
        } else {
            answer.push_back({Bytes(frame.begin(), frame.begin() + 6), 0});
            if (lastTwoMs > 0)
                answer.push_back({Bytes(frame.begin() + 6, frame.end()), lastTwoMs});
        }
        r.line.answers.push_back(answer);
        const auto started = LineClock::now();
        const Outcome out = r.link.exchange(write);
        QCOMPARE(out.result, Outcome::Result::Reply);
        QCOMPARE(int(out.block.size()), blockSize);
        QVERIFY(out.noise.empty());
        QCOMPARE(r.records, records);
        // Taken without waiting for the time-out (40 ms) or a retry.
        QCOMPARE(r.line.written.size(), std::size_t(1));
        if (lastTwoMs < 0)
            QVERIFY(LineClock::now() - started < 200ms);
    }

    // A write goes out once whatever comes back: a second write before a read-back could
    // act on a gauge that already took the first. The command reads back and decides.
    void writeIsNeverSentTwice_data() {
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Outcome::Result>("result");
        Bytes garbled = framed("01060A050280");
        garbled[3] ^= 0x04;
        QTest::newRow("silence") << Answer{} << Outcome::Result::NoReply;
        QTest::newRow("01060A010280: one bit flipped, bad CRC")
            << Answer{{garbled, 0}} << Outcome::Result::Invalid;
        QTest::newRow("010602 garbled start")
            << Answer{{hexBytesOf("010602"), 0}} << Outcome::Result::Invalid;
    }
    void writeIsNeverSentTwice() {
        QFETCH(Answer, answer);
        QFETCH(Outcome::Result, result);
        Rig r(40, 3);
        r.line.answers.push_back(answer);
        r.line.answers.push_back({{framed("01060A050280"), 0}});
        const Outcome out = r.link.exchange(paramWrite(1, kCoefficientWriteRegister, 640));
        QCOMPARE(out.result, result);
        QVERIFY(out.sent);
        QCOMPARE(r.line.written.size(), std::size_t(1));
    }

    // Each record says what the line expected when it came: bytes dropped before a request
    // under the request they followed, a data reply numbered from its query's first register.
    void recordsCarryWhatWasExpected() {
        Rig r(40, 0);
        r.line.answers.push_back({{framed("0103020007"), 0}, {hexBytesOf("AA"), 10}});
        r.line.answers.push_back({{framed("010302FFFF"), 0}});
        QCOMPARE(r.link.exchange(dataQuery(1, 3, 2, 1)).result, Outcome::Result::Reply);
        QCOMPARE(r.link.exchange(paramRead(1, 3, 5)).result, Outcome::Result::Reply);
        QCOMPARE(r.records, (QStringList{"sent 8", "received 7 shown", "received 1 dropped",
                                         "sent 8", "received 7 shown"}));
        for (int i : {0, 1, 2}) {
            QCOMPARE(r.raw[i].expected, ReplyKind::Data);
            QCOMPARE(r.raw[i].replyLength, 7);
            QCOMPARE(int(r.raw[i].startRegister), 2);
        }
        QCOMPARE(r.raw[3].expected, ReplyKind::ParamRead);
        QCOMPARE(int(r.raw[3].startRegister), 2); // the last data query's
    }

    // An adapter that echoes hands the request back first: skipped and published as not
    // read, never the reply, never noise.
    void adapterEcho_data() {
        QTest::addColumn<EchoMode>("mode");
        QTest::addColumn<Request>("request");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<Outcome::Result>("result");
        QTest::addColumn<Bytes>("block");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<int>("notes");
        using R = Outcome::Result;
        const Bytes echo = toBytes(kQuery.frame);
        const Request write = paramWrite(1, kCoefficientWriteRegister, 640);
        const Bytes writeEcho = toBytes(write.frame);
        const Bytes none;
        QTest::newRow("auto, 01030000000305CB then the reply: found, said once")
            << EchoMode::Auto << kQuery << Answer{{echo, 0}, {kReply, 5}} << R::Reply << kReply
            << QStringList{"sent 8", "received 8 dropped", "received 11 shown"} << 1;
        QTest::newRow("auto, echo and reply in one chunk")
            << EchoMode::Auto << kQuery << Answer{{join(echo, kReply), 0}} << R::Reply << kReply
            << QStringList{"sent 8", "received 8 dropped", "received 11 shown"} << 1;
        QTest::newRow("auto, 0103 | 0000000305CB | reply: the echo in pieces")
            << EchoMode::Auto << kQuery
            << Answer{{Bytes(echo.begin(), echo.begin() + 2), 0},
                      {Bytes(echo.begin() + 2, echo.end()), 2},
                      {kReply, 5}}
            << R::Reply << kReply
            << QStringList{"sent 8", "received 8 dropped", "received 11 shown"} << 1;
        QTest::newRow("on, echo then the reply: nothing said")
            << EchoMode::On << kQuery << Answer{{echo, 0}, {kReply, 5}} << R::Reply << kReply
            << QStringList{"sent 8", "received 8 dropped", "received 11 shown"} << 0;
        QTest::newRow("off, echo then the reply: invalid")
            << EchoMode::Off << kQuery << Answer{{echo, 0}, {kReply, 5}} << R::Invalid
            << join(echo, kReply) << QStringList{"sent 8", "received 19 shown"} << 0;
        QTest::newRow("auto, only the read's echo: no reply, not garbled")
            << EchoMode::Auto << kQuery << Answer{{echo, 0}} << R::NoReply << none
            << QStringList{"sent 8", "received 8 dropped"} << 1;
        QTest::newRow("on, only the write's echo: no reply, not confirmed")
            << EchoMode::On << write << Answer{{writeEcho, 0}} << R::NoReply << none
            << QStringList{"sent 8", "received 8 dropped"} << 0;
        QTest::newRow("auto, the write's echo, then the gauge's own echo")
            << EchoMode::Auto << write << Answer{{writeEcho, 0}, {writeEcho, 5}} << R::Reply
            << writeEcho << QStringList{"sent 8", "received 8 dropped", "received 8 shown"} << 1;
        QTest::newRow("auto, the write's echo, then the gauge's short form 01060A05")
            << EchoMode::Auto << write << Answer{{writeEcho, 0}, {framed("01060A05"), 5}}
            << R::Reply << framed("01060A05")
            << QStringList{"sent 8", "received 8 dropped", "received 6 shown"} << 1;
        // Nothing known of the adapter: the request back alone is the gauge's echo reply, as
        // without an echoing adapter, taken at the try's end.
        QTest::newRow("auto, nothing known, the write back alone: the gauge's echo")
            << EchoMode::Auto << write << Answer{{writeEcho, 0}} << R::Reply << writeEcho
            << QStringList{"sent 8", "received 8 shown"} << 0;
    }
    void adapterEcho() {
        QFETCH(EchoMode, mode);
        QFETCH(Request, request);
        QFETCH(Answer, answer);
        QFETCH(Outcome::Result, result);
        QFETCH(Bytes, block);
        QFETCH(QStringList, records);
        QFETCH(int, notes);
        Rig r(40, 0);
        r.link.setEcho(mode);
        r.line.answers.push_back(answer);
        const Outcome out = r.link.exchange(request);
        QCOMPARE(out.result, result);
        QCOMPARE(hexBytes(out.block), hexBytes(block));
        QCOMPARE(r.records, records);
        if (result == Outcome::Result::Reply)
            QVERIFY(out.noise.empty());
        QCOMPARE(r.notes.size(), notes);
        if (notes)
            QCOMPARE(r.notes.front(),
                     QStringLiteral("the adapter echoes what is sent; its echo is skipped"));
    }

    // Once the echo was seen, a write that comes back alone was not answered by the gauge,
    // and the note is not said again.
    void echoOnceSeenIsExpected() {
        Rig r(40, 0);
        r.line.answers.push_back({{toBytes(kQuery.frame), 0}, {kReply, 5}});
        const Request write = paramWrite(1, kCoefficientWriteRegister, 640);
        r.line.answers.push_back({{toBytes(write.frame), 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        const Outcome out = r.link.exchange(write);
        QCOMPARE(out.result, Outcome::Result::NoReply);
        QVERIFY(out.sent);
        QCOMPARE(r.notes.size(), 1);
    }

    // The time-out learns the wait beyond the wire from the answers, for the run; the wire
    // time goes with the rate.
    void autoTimeoutLearnsTheWaitBeyondTheWire() {
        {
            Rig r(0, 0);
            // 8 + 11 bytes at 1200 baud: 158.3 ms on the wire, plus 50 ms before any answer.
            QCOMPARE(r.link.timeoutFor(kQuery), 209);
            r.line.answers.push_back({{kReply, 0}});
            QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
            // Answered within the wire time: the floor of 5 ms beyond it.
            QCOMPARE(r.link.timeoutFor(kQuery), 164);
            QVERIFY(r.link.setBaud(19200));
            QCOMPARE(r.link.timeoutFor(kQuery), 15); // 9.9 ms on the wire at 19200 baud
        }
        Rig r(0, 0);
        QVERIFY(r.link.setBaud(19200));
        QCOMPARE(r.link.timeoutFor(kQuery), 60);
        r.line.answers.push_back({{kReply, 30}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        // At least 30 - 9.9 ms beyond the wire, three times over.
        const int learned = r.link.timeoutFor(kQuery);
        QVERIFY2(learned >= 71 && learned < 71 + 3 * 100, qPrintable(QString::number(learned)));
        // The same wait at 1200 baud, on its longer wire time.
        QVERIFY(r.link.setBaud(1200));
        // (9.9 ms and 158.3 ms on the wire, each rounded up with the wait.)
        const int slow = r.link.timeoutFor(kQuery);
        QVERIFY2(std::abs(slow - (learned + 149)) <= 1, qPrintable(QString::number(slow)));
        // A fixed time-out stays as given.
        r.link.setTiming(40, 0);
        QCOMPARE(r.link.timeoutFor(kQuery), 40);
    }

    // An answer that comes only after a retry may be the first try's, late: the wait is
    // counted from the first try, and the next time-out allows for it.
    void answerAfterARetryTeachesFromTheFirstTry() {
        Rig r(0, 1);
        QVERIFY(r.link.setBaud(19200));
        r.line.answers.push_back({{kReply, 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.link.timeoutFor(kQuery), 15);
        r.line.answers.push_back({});            // the first try goes unanswered
        r.line.answers.push_back({{kReply, 0}}); // the retry is answered at once
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.line.written.size(), std::size_t(3));
        // 15 ms of the first try and the 2 ms pause, 9.9 ms of it wire time: 3 x 7.1 at least.
        QVERIFY2(r.link.timeoutFor(kQuery) >= 32,
                 qPrintable(QString::number(r.link.timeoutFor(kQuery))));
    }

    // The silence of a time-out is the gap the next request needs: it goes out at once. At
    // 300 baud the gap is 117 ms and the request 267 ms on the wire, within the 400 ms try.
    void aTimedOutTryNeedsNoFreshGap() {
        Rig r(400, 0);
        QVERIFY(r.link.setBaud(300));
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::NoReply);
        const auto ended = LineClock::now();
        r.line.answers.push_back({{kReply, 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.line.writtenAt.size(), std::size_t(2));
        QVERIFY2(r.line.writtenAt[1] - ended < 80ms,
                 qPrintable(QString::number((r.line.writtenAt[1] - ended) / 1ms)));
        // Still a gap after the request's own last byte: a short try does not shorten it.
        Rig quick(40, 0);
        QVERIFY(quick.link.setBaud(300));
        QCOMPARE(quick.link.exchange(kQuery).result, Outcome::Result::NoReply);
        quick.line.answers.push_back({{kReply, 0}});
        QCOMPARE(quick.link.exchange(kQuery).result, Outcome::Result::Reply);
        QVERIFY(quick.line.writtenAt[1] - quick.line.writtenAt[0] >= 267ms + 116ms);
    }

    // A write may come back as its 8-byte echo: its time-out before any answer allows for 8
    // bytes back, not the 6 of the short form or the 7 of a one-register read.
    void writeTimeoutAllowsForTheEcho_data() {
        QTest::addColumn<Request>("request");
        QTest::addColumn<int>("timeout");
        // 1200 baud: 8.33 ms a byte, plus 50 ms before any answer.
        QTest::newRow("coefficient write: 8 + 8 bytes")
            << paramWrite(1, kCoefficientWriteRegister, 640) << 184;
        QTest::newRow("address change: 8 + 8 bytes") << addressChange(1, 5) << 184;
        QTest::newRow("one-register read: 8 + 7 bytes") << dataQuery(1, 3, 0, 1) << 175;
    }
    void writeTimeoutAllowsForTheEcho() {
        QFETCH(Request, request);
        QFETCH(int, timeout);
        Rig r(0, 0);
        QCOMPARE(r.link.timeoutFor(request), timeout);
    }

    // Bytes still coming before a request push it back a gap each, never by a whole try's
    // time-out: here a stray AA 45 ms after the reply holds the next request until 74 ms, not
    // the 400 ms of the try.
    void aStrayByteHoldsTheNextRequestByAGap() {
        Rig r(400, 0);
        r.line.answers.push_back({{kReply, 0}, {hexBytesOf("55"), 20}, {hexBytesOf("AA"), 45}});
        r.line.answers.push_back({{kReply, 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.line.writtenAt.size(), std::size_t(2));
        const auto apart = r.line.writtenAt[1] - r.line.writtenAt[0];
        QVERIFY2(apart >= 45ms + 29ms && apart < 300ms, qPrintable(QString::number(apart / 1ms)));
        QVERIFY(r.records.contains("received 1 dropped"));
    }

    // A first write that the gauge ignores, behind an adapter that echoes: the request back
    // alone is taken as the gauge's echo (the read-back decides), but says nothing of the
    // adapter. The read after it finds the echo, and a later ignored write is unanswered.
    void echoIsStillFoundAfterAnIgnoredFirstWrite() {
        Rig r(40, 0);
        const Request write = paramWrite(1, kCoefficientWriteRegister, 640);
        const Bytes writeEcho = toBytes(write.frame);
        r.line.answers.push_back({{writeEcho, 0}});
        r.line.answers.push_back({{toBytes(kQuery.frame), 0}, {kReply, 5}});
        r.line.answers.push_back({{writeEcho, 0}});
        QCOMPARE(r.link.exchange(write).result, Outcome::Result::Reply);
        QVERIFY(r.notes.isEmpty());
        const Outcome read = r.link.exchange(kQuery);
        QCOMPARE(read.result, Outcome::Result::Reply);
        QCOMPARE(hexBytes(read.block), hexBytes(kReply));
        QCOMPARE(r.notes.size(), 1);
        QCOMPARE(r.link.exchange(write).result, Outcome::Result::NoReply);
    }

    // A reply that failed its check and then silence: what the exchange reports is that
    // reply and what was wrong with it, not a garbled nothing.
    void anInvalidReplyThenSilenceSaysWhatWasWrong() {
        Rig r(40, 1);
        Bytes badCrc = join(Bytes(kReply.begin(), kReply.end() - 1),
                            {Bytes::value_type(kReply.back() ^ 0x40)});
        r.line.answers.push_back({{badCrc, 0}});
        const Outcome out = r.link.exchange(kQuery);
        QCOMPARE(out.result, Outcome::Result::Invalid);
        QCOMPARE(out.check.problem, ReplyProblem::BadCrc);
        QCOMPARE(hexBytes(out.block), hexBytes(badCrc));
    }

    // Time-outs in a row widen a gauge's time-out only at the rate it answered at: at another
    // rate its silence is no sign of a slower gauge.
    void widenedOnlyAtTheRateAnswered() {
        Rig r(0, 0);
        QVERIFY(r.link.setBaud(19200));
        r.line.answers.push_back({{kReply, 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.link.timeoutFor(kQuery), 15);
        QVERIFY(r.link.setBaud(9600));
        const int at9600 = r.link.timeoutFor(kQuery);
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::NoReply);
        QCOMPARE(r.link.timeoutFor(kQuery), at9600);
        QVERIFY(r.link.setBaud(19200));
        QCOMPARE(r.link.timeoutFor(kQuery), 15);
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::NoReply);
        QCOMPARE(r.link.timeoutFor(kQuery), 60); // 9.9 ms on the wire + 50
        QVERIFY(r.link.setBaud(9600));
        QCOMPARE(r.link.timeoutFor(kQuery), at9600);
        QVERIFY(r.link.setBaud(19200));
        // Another address is not widened by gauge 1's silence.
        QCOMPARE(r.link.timeoutFor(dataQuery(2, 3, 0, 3)), 15);
    }

    // Gauge 1's reply that comes late, while gauge 2 is asked, is gauge 1's: dropped, not
    // noise of gauge 2's exchange, and gauge 2's own reply is read.
    void aLateReplyIsNotTheNextGaugesAnswer_data() {
        QTest::addColumn<int>("retries");
        QTest::addColumn<QList<Answer>>("firstGauge");
        // Silence to both tries; or the retry answered, the first try's reply late.
        QTest::newRow("gauge 1 timed out") << 0 << QList<Answer>{{}};
        QTest::newRow("gauge 1 answered on its retry") << 1 << QList<Answer>{{}, {{kReply, 0}}};
    }
    void aLateReplyIsNotTheNextGaugesAnswer() {
        QFETCH(int, retries);
        QFETCH(QList<Answer>, firstGauge);
        Rig r(40, retries);
        for (const Answer& a : firstGauge)
            r.line.answers.push_back(a);
        const Bytes second = framed("020306000500000078");
        r.line.answers.push_back({{kReply, 2}, {second, 10}});
        r.link.exchange(kQuery);
        r.records.clear();
        const Outcome out = r.link.exchange(dataQuery(2, 3, 0, 3));
        QCOMPARE(out.result, Outcome::Result::Reply);
        QCOMPARE(hexBytes(out.block), hexBytes(second));
        QVERIFY2(out.noise.empty(), qPrintable(QString::fromStdString(hexBytes(out.noise))));
        QCOMPARE(r.records, (QStringList{"sent 8", "received 11 dropped", "received 11 shown"}));
    }

    // A reply that comes 60 ms after the request, past the 40 ms time-out, when the rate is
    // changed right after it: the change waits out the late window at the old rate, so that
    // the reply is dropped there (or, when asked for, is the old rate's answer), never taken
    // for the new rate's.
    void aLateReplyIsNotTheNextRatesAnswer_data() {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("late");
        QTest::newRow("rate changed: dropped") << false << "received 11 dropped";
        QTest::newRow("lateAnswer, then the rate changed: 1200's answer")
            << true << "received 11 shown";
    }
    void aLateReplyIsNotTheNextRatesAnswer() {
        QFETCH(bool, asked);
        QFETCH(QString, late);
        Rig r(40, 0);
        r.line.lateSurvivesAWrite = true;
        r.line.answers.push_back({{kReply, 60}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::NoReply);
        if (asked) {
            const Outcome answer = r.link.lateAnswer();
            QCOMPARE(answer.result, Outcome::Result::Reply);
            QCOMPARE(hexBytes(answer.block), hexBytes(kReply));
        }
        QVERIFY(r.link.setBaud(2400));
        const Outcome out = r.link.exchange(kQuery);
        QCOMPARE(out.result, Outcome::Result::NoReply);
        QCOMPARE(r.records, (QStringList{"sent 8", late, "sent 8"}));
    }

    // After a time-out of a gauge that has answered, the line is left quiet for one reply's
    // wire time (92 ms for 11 bytes at 1200 baud) before the next request: a late reply
    // starting then is not taken for the next gauge's.
    void aKnownGaugesTimeOutIsFollowedByAReplysWireTime() {
        Rig r(200, 0);
        r.line.answers.push_back({{kReply, 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::NoReply);
        const auto ended = LineClock::now();
        r.line.answers.push_back({});
        r.link.exchange(dataQuery(2, 3, 0, 3));
        QCOMPARE(r.line.writtenAt.size(), std::size_t(3));
        QVERIFY2(r.line.writtenAt[2] - ended >= 91ms,
                 qPrintable(QString::number((r.line.writtenAt[2] - ended) / 1ms)));
    }

    // A first write the gauge ignores leaves the adapter unknown: the next write's echo is
    // still told from the gauge's short form that follows it.
    void anIgnoredFirstWriteLeavesTheEchoUnknown() {
        Rig r(40, 0);
        const Request write = paramWrite(1, kCoefficientWriteRegister, 640);
        const Bytes writeEcho = toBytes(write.frame);
        r.line.answers.push_back({{writeEcho, 0}});
        r.line.answers.push_back({{writeEcho, 0}, {framed("01060A05"), 5}});
        QCOMPARE(r.link.exchange(write).result, Outcome::Result::Reply);
        const Outcome out = r.link.exchange(write);
        QCOMPARE(out.result, Outcome::Result::Reply);
        QCOMPARE(hexBytes(out.block), hexBytes(framed("01060A05")));
        QCOMPARE(r.notes.size(), 1);
    }

    // The pause between requests: a new request waits a frame gap after the last one ended.
    void requestsAreKeptApartByAGap() {
        Rig r(40, 0);
        r.line.answers.push_back({{kReply, 0}});
        r.line.answers.push_back({{kReply, 0}});
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        const auto first = LineClock::now();
        QCOMPARE(r.link.exchange(kQuery).result, Outcome::Result::Reply);
        // 29 ms at 1200 baud: 3.5 characters of 10 bits.
        QVERIFY(LineClock::now() - first >= 29ms);
    }
};

QTEST_GUILESS_MAIN(TstGaugeLink)
#include "tst_gauge_link.moc"
