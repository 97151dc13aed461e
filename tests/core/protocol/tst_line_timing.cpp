// The line's timing rules: wire time, the silence between frames, and the learning
// time-out of `--timeout auto`.
#include "core/protocol/auto_timeout.h"
#include "core/protocol/line_timing.h"

#include <QtTest>

// Round trip and wire time of each answer; kTimeOut in place of an answer: a try unanswered.
using Seen = QList<QPair<double, double>>;
// The negative round trip is the marker that the replay loop tests for; no real answer can have
// one.
const QPair<double, double> kTimeOut{-1.0, 0.0};

class TstLineTiming : public QObject {
    Q_OBJECT
private slots:
    // 3.5 characters up to 19200 baud; the guide's fixed 1.75 ms above, where 3.5
    // characters would be less (0.91 ms at 38400, 0.30 ms at 115200).
    void frameGap_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("us");
        QTest::addColumn<int>("ms");
        // A character counts as ten bits: 35 bits at 1200 baud take 29.167 ms. The millisecond
        // form goes up to the next whole one, never down, so the silence is not cut short.
        QTest::newRow("1200: 29.17 ms") << 1200 << 29167 << 30;
        QTest::newRow("4800: 7.29 ms") << 4800 << 7292 << 8;
        QTest::newRow("9600: 3.65 ms") << 9600 << 3646 << 4;
        QTest::newRow("14400: 2.43 ms") << 14400 << 2431 << 3;
        QTest::newRow("19200: 1.82 ms, still 3.5 characters") << 19200 << 1823 << 2;
        QTest::newRow("38400: 1.75 ms, not 0.91") << 38400 << 1750 << 2;
        QTest::newRow("57600: 1.75 ms") << 57600 << 1750 << 2;
        QTest::newRow("115200: 1.75 ms, not 0.30") << 115200 << 1750 << 2;
        // Without a rate there is nothing to divide by, so zero has to take the fixed gap.
        QTest::newRow("no rate known: 1.75 ms") << 0 << 1750 << 2;
    }
    void frameGap() {
        QFETCH(int, baud);
        QFETCH(int, us);
        QFETCH(int, ms);
        QCOMPARE(int(::frameGap(baud).count()), us);
        QCOMPARE(frameGapMs(baud), ms);
    }

    void wireTime_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("baud");
        QTest::addColumn<double>("ms");
        // An 8-byte request and a 7-byte reply: 15 bytes of ten bits are 150 bits, 15.625 ms at
        // 9600 baud.
        QTest::newRow("request and 7-byte reply at 9600") << 15 << 9600 << 15.625;
        QTest::newRow("request and 7-byte reply at 19200") << 15 << 19200 << 7.8125;
        QTest::newRow("one byte at 115200") << 1 << 115200 << 10000.0 / 115200;
    }
    void wireTime() {
        QFETCH(int, bytes);
        QFETCH(int, baud);
        QFETCH(double, ms);
        QCOMPARE(wireMs(bytes, baud), ms);
    }

    // Rows: the answers seen (round trip, wire), then the wire time of the next request.
    void autoTimeout_data() {
        QTest::addColumn<Seen>("answers");
        // The extra is round trip less wire time. The time-out is this request's wire time plus
        // three times the largest extra, or plus 5 ms if that is more.
        QTest::addColumn<double>("wire");
        QTest::addColumn<int>("timeout");
        // With nothing learnt the wire time plays no part: 58 is the number given to the
        // constructor.
        QTest::newRow("no answer yet: the fixed default") << Seen{} << 7.8125 << 58;
        QTest::newRow("a pty: wire + 5 ms at least")
            << Seen{{8.0, 7.8125}} << 7.8125 << 13; // 3 x 0.19 is below the floor
        QTest::newRow("16 ms latency: wire + 3 x 16")
            << Seen{{23.8, 7.8}} << 7.8125 << 56; // 7.81 + 48
        QTest::newRow("the largest extra is kept")
            << Seen{{23.8, 7.8}, {9.0, 7.8}, {12.0, 7.8}} << 7.8125 << 56;
        QTest::newRow("extra learnt at one rate, wire of another")
            << Seen{{17.8, 7.8}} << 15.625 << 46; // 15.63 + 30
        // The extra is negative here, 2.0 - 7.8, and must not pull the time-out below wire + 5 ms.
        QTest::newRow("an answer faster than the wire: the floor")
            << Seen{{2.0, 7.8}} << 7.8125 << 13;
        QTest::newRow("slow network: 3 x 100 ms") << Seen{{107.8, 7.8}} << 7.8125 << 308;
        const QPair<double, double> slow{23.8, 7.8};
        const QPair<double, double> quick{9.0, 7.8};
        // Eight quick answers push the slow one out of the window. What remains is an extra of 1.2
        // ms, and 3 x 1.2 = 3.6 lies below the floor.
        QTest::newRow("a long wait eight answers ago is forgotten: the floor")
            << Seen{slow, quick, quick, quick, quick, quick, quick, quick, quick} << 7.8125 << 13;
        QTest::newRow("a long wait seven answers ago still counts")
            << Seen{slow, quick, quick, quick, quick, quick, quick, quick} << 7.8125 << 56;
        QTest::newRow("time-outs before any answer: the default")
            << Seen{kTimeOut, kTimeOut} << 7.8125 << 58;
        // The margin jumps from the 5 ms floor to 50 ms, and 7.81 + 50 gives 58. That equals the
        // default only by coincidence.
        QTest::newRow("a gauge that answered, one time-out: 50 ms")
            << Seen{{8.0, 7.8}, kTimeOut} << 7.8125 << 58;
        // From 50 ms the margin doubles with each further time-out: 50, 100, 200.
        QTest::newRow("three in a row: 200 ms")
            << Seen{{8.0, 7.8}, kTimeOut, kTimeOut, kTimeOut} << 7.8125 << 208;
        // Doubling forty times without a ceiling would run far past any sensible wait, and past a
        // 32-bit integer.
        QTest::newRow("forty in a row: no more than 800 ms")
            << (Seen{{8.0, 7.8}} + Seen(40, kTimeOut)) << 7.8125 << 808;
        // Two time-outs bring one doubling, not two: 300 becomes 600, as 50 becomes 100.
        QTest::newRow("widening a learned 300 ms doubles it")
            << Seen{{107.8, 7.8}, kTimeOut, kTimeOut} << 7.8125 << 608;
        // 3 x 400 = 1200 is already above 800. The ceiling limits the widening and does not cut
        // what was learnt.
        QTest::newRow("a learned margin above the ceiling is kept")
            << Seen{{407.8, 7.8}, kTimeOut, kTimeOut} << 7.8125 << 1208;
        QTest::newRow("an answer ends the widening; the wait it shows counts")
            << Seen{{8.0, 7.8}, kTimeOut, kTimeOut, kTimeOut, {107.8, 7.8}} << 7.8125 << 308;
    }
    void autoTimeout() {
        QFETCH(Seen, answers);
        QFETCH(double, wire);
        QFETCH(int, timeout);
        AutoTimeout rule(58);
        bool anyAnswer = false;
        // The answers are replayed in order, since both the window of recent extras and the run of
        // time-outs depend on it.
        for (const auto& [roundTrip, answerWire] : answers) {
            if (roundTrip < 0) {
                rule.timedOut();
            } else {
                rule.answered(roundTrip, answerWire);
                anyAnswer = true;
            }
        }
        QCOMPARE(rule.timeoutMs(wire), timeout);
        // Time-outs alone must leave the largest extra empty. An answer fills it, even one with a
        // negative extra.
        QCOMPARE(rule.largestExtraMs().has_value(), anyAnswer);
    }
};

QTEST_GUILESS_MAIN(TstLineTiming)
#include "tst_line_timing.moc"
