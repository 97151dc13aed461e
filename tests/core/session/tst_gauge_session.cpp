// The session: what it arms and sends, what it publishes and in which order, and the
// checked replies with time-out and retries that the command line turns on. A fake timer
// fires when the test says, so nothing waits.
#include "core/protocol/crc16.h"
#include "core/session/gauge_session.h"
#include "tests/support/fakes.h"

#include <QtTest>

namespace {

class FakeTimer : public Timer {
public:
    void start(int ms, std::function<void()> fn) override {
        starts.push_back(ms);
        m_fn = std::move(fn);
    }
    void stop() override { m_fn = nullptr; }
    bool running() const { return bool(m_fn); }
    // The time runs out.
    void fire() {
        auto fn = std::exchange(m_fn, nullptr);
        QVERIFY(fn);
        fn();
    }
    std::vector<int> starts;

private:
    std::function<void()> m_fn;
};

Bytes framed(const QByteArray& hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return withCrc(Bytes(raw.begin(), raw.end()));
}

// What the session published, in order, as short words.
struct Journal {
    QStringList events;
    std::vector<Reading> readings;
    int timeouts = 0;

    void attach(GaugeSession& s) {
        s.onExchange([this](const ExchangeRecord& r) {
            static const char* fates[] = {"shown", "dropped", "waiting"};
            events << (r.direction == ExchangeRecord::Direction::Sent
                           ? QStringLiteral("sent %1").arg(r.bytes.size())
                           : QStringLiteral("received %1 %2")
                                 .arg(r.bytes.size())
                                 .arg(fates[int(r.fate)]));
        });
        s.onReading([this](const Reading& r) {
            events << QStringLiteral("reading %1").arg(r.block.size());
            readings.push_back(r);
        });
        s.onTimeout([this](const Request&) {
            events << QStringLiteral("timeout");
            ++timeouts;
        });
    }
};

struct Rig {
    FakePort port;
    ExchangeState state;
    FakeTimer timer;
    GaugeSession session{port, state, &timer};
    Journal journal;
    explicit Rig(ResponsePolicy policy = {}) {
        session.setPolicy(policy);
        port.setOnComm([this] { session.MSComm1_OnComm(); });
        journal.attach(session);
    }
};

ResponsePolicy checked(int retries) {
    ResponsePolicy p;
    p.timeoutMs = 100;
    p.retries = retries;
    p.gapMs = 3;
    p.collect = true;
    return p;
}

} // namespace

class TstGaugeSession : public QObject {
    Q_OBJECT
private slots:
    // The window's way: armed at the reply's length, the block taken as it comes.
    void windowSessionTakesTheBlockAtTheThreshold() {
        Rig r;
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 3)));
        QCOMPARE(r.port.threshold, 11);
        QCOMPARE(r.state.replyKind, ReplyKind::Data);
        QCOMPARE(int(r.state.replyLength), 11);
        QCOMPARE(r.port.sent.size(), std::size_t(1));
        QVERIFY(!r.timer.running()); // no time-out in the window
        r.port.receive(framed("010306000C00000028"));
        QCOMPARE(r.journal.events, QStringList({"sent 8", "received 11 shown", "reading 11"}));
        QCOMPARE(r.journal.readings[0].registers, (std::vector<std::uint16_t>{12, 0, 40}));
        QCOMPARE(*r.journal.readings[0].rainCount(), std::uint16_t(12));
    }

    // Bytes below the threshold are published when they come, and again as dropped when
    // the next request empties the buffer.
    void bytesBelowTheThresholdAreRecordedOnArrival() {
        Rig r;
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        r.port.buffer = framed("018302");
        r.session.bytesWaiting(r.port.buffer);
        QCOMPARE(r.journal.events, QStringList({"sent 8", "received 5 waiting"}));
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        QCOMPARE(r.journal.events,
                 QStringList({"sent 8", "received 5 waiting", "received 5 dropped", "sent 8"}));
        QVERIFY(r.port.buffer.empty());
    }

    // The upload mode keeps the last data query's length and numbering.
    void uploadsAreReadUnderTheLastQuery() {
        Rig r;
        QVERIFY(r.session.send(dataQuery(1, 3, 2, 1)));
        QVERIFY(r.session.send(paramRead(1, 3, 5)));
        r.session.listenForUploads();
        QCOMPARE(r.port.threshold, 11);
        QCOMPARE(r.state.replyKind, ReplyKind::Data);
        QCOMPARE(int(r.state.replyLength), 7); // the parameter read's, as it stood
        r.port.receive(framed("01030600FA000A0078"));
        const Reading& up = r.journal.readings.back();
        QCOMPARE(int(up.startRegister), 2);
        QCOMPARE(up.registers, (std::vector<std::uint16_t>{250}));
        QVERIFY(!up.rainCount());
    }

    void unansweredRequestIsRetriedAfterAPauseThenTimesOut() {
        Rig r(checked(1));
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        QCOMPARE(r.port.threshold, 1); // every byte is collected
        QCOMPARE(r.timer.starts, std::vector<int>({100}));
        r.timer.fire(); // no reply in time: the pause before the retry
        QCOMPARE(r.port.sent.size(), std::size_t(1));
        QCOMPARE(r.timer.starts, std::vector<int>({100, 3}));
        r.timer.fire(); // the retry goes out
        QCOMPARE(r.port.sent.size(), std::size_t(2));
        QCOMPARE(r.port.sent[0], r.port.sent[1]);
        r.timer.fire(); // and is not answered either
        QCOMPARE(r.journal.events, QStringList({"sent 8", "sent 8", "timeout"}));
        QVERIFY(!r.timer.running());
    }

    // A reply that comes in the pause after a time-out is still this request's answer.
    void lateReplyDuringThePauseIsTheReply() {
        Rig r(checked(2));
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        r.timer.fire();
        r.port.receive(framed("0103020007"));
        QCOMPARE(r.journal.events, QStringList({"sent 8", "received 7 shown", "reading 7"}));
        QVERIFY(!r.timer.running()); // no retry, no time-out left
        QCOMPARE(r.port.sent.size(), std::size_t(1));
    }

    // After the last time-out a late reply is nobody's: the next request drops it.
    void replyAfterTheLastTimeOutIsDropped() {
        Rig r(checked(0));
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        r.timer.fire();
        r.port.receive(framed("0103020007"));
        QVERIFY(r.journal.readings.empty());
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        QCOMPARE(r.journal.events,
                 QStringList({"sent 8", "timeout", "received 7 dropped", "sent 8"}));
    }

    void replyInPiecesIsReadOnceWhole_data() {
        QTest::addColumn<Bytes>("reply");
        QTest::addColumn<int>("cut");
        QTest::newRow("010302 | 0007xxxx") << framed("0103020007") << 3;
        QTest::newRow("01 | 0302000 7xxxx") << framed("0103020007") << 1;
        // An exception reply ends after 5 bytes, before the data reply's 7.
        QTest::newRow("0183 | 02xxxx exception") << framed("018302") << 2;
    }
    void replyInPiecesIsReadOnceWhole() {
        QFETCH(Bytes, reply);
        QFETCH(int, cut);
        Rig r(checked(1));
        QVERIFY(r.session.send(dataQuery(1, 3, 0, 1)));
        r.port.receive(Bytes(reply.begin(), reply.begin() + cut));
        QVERIFY(r.journal.readings.empty());
        QVERIFY(r.timer.running());
        r.port.receive(Bytes(reply.begin() + cut, reply.end()));
        QCOMPARE(r.journal.readings.size(), std::size_t(1));
        QCOMPARE(r.journal.readings[0].block, reply);
        QVERIFY(!r.timer.running());
    }

    // A closed port sends nothing and publishes nothing; the expectation stands.
    void closedPortSendsNothing() {
        Rig r(checked(1));
        r.port.open = false;
        QVERIFY(!r.session.send(addressRead()));
        QVERIFY(r.journal.events.isEmpty());
        QCOMPARE(r.state.replyKind, ReplyKind::Address);
        QCOMPARE(r.port.threshold, 1);
        QVERIFY(!r.timer.running());
    }
};

QTEST_GUILESS_MAIN(TstGaugeSession)
#include "tst_gauge_session.moc"
