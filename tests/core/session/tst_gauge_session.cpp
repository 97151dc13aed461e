// The session: what it arms and sends, and what it publishes and in which order.
#include "core/protocol/crc16.h"
#include "core/session/gauge_session.h"
#include "tests/support/fakes.h"

#include <QtTest>

namespace {

Bytes framed(const QByteArray& hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return withCrc(Bytes(raw.begin(), raw.end()));
}

// What the session published, in order, as short words.
struct Journal {
    QStringList events;
    std::vector<Reading> readings;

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
    }
};

struct Rig {
    FakePort port;
    ExchangeState state;
    GaugeSession session{port, state};
    Journal journal;
    Rig() {
        port.setOnComm([this] { session.MSComm1_OnComm(); });
        journal.attach(session);
    }
};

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

    // A closed port sends nothing and publishes nothing; the expectation stands.
    void closedPortSendsNothing() {
        Rig r;
        r.port.open = false;
        QVERIFY(!r.session.send(addressRead()));
        QVERIFY(r.journal.events.isEmpty());
        QCOMPARE(r.state.replyKind, ReplyKind::Address);
        QCOMPARE(r.port.threshold, 6);
    }
};

QTEST_GUILESS_MAIN(TstGaugeSession)
#include "tst_gauge_session.moc"
