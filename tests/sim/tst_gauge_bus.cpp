// Several gauges on one line: who answers, what a collision leaves, what a wrong rate makes.
#include "core/protocol/crc16.h"
#include "sim/gauge_bus.h"

#include <QtTest>

class TstGaugeBus : public QObject {
    Q_OBJECT
private slots:
    void eachGaugeAnswersAtItsAddressOnly() {
        sim::GaugeBus bus({sim::GaugeModel(1), sim::GaugeModel(5)});
        const auto one = bus.handle(withCrc({0x05, 0x03, 0x00, 0x00, 0x00, 0x01}));
        QVERIFY(one && one->front() == 0x05 && crcValid(*one));
        QVERIFY(!bus.handle(withCrc({0x07, 0x03, 0x00, 0x00, 0x00, 0x01})));
        // A write reaches one gauge's registers only.
        QVERIFY(bus.handle(withCrc({0x01, 0x06, 0x0A, 0x05, 0x00, 0x07})));
        QCOMPARE(bus.gauges()[0].coefficient(), std::uint16_t(7));
        QCOMPARE(bus.gauges()[1].coefficient(), sim::kDefaultCoefficient);
    }

    void addressReadCollides() {
        sim::GaugeBus bus({sim::GaugeModel(1), sim::GaugeModel(6)});
        const auto reply = bus.handle(withCrc({0xFA, 0x25, 0x02, 0x00, 0x00, 0x01}));
        QVERIFY(reply);
        QCOMPARE(reply->size(), std::size_t(7));
        QCOMPARE(Bytes(reply->begin(), reply->begin() + 5), (Bytes{0xFA, 0x25, 0x02, 0x00, 0x00}));
        QVERIFY(!crcValid(*reply));
    }

    void wrongRateGivesNoFrame_data() {
        QTest::addColumn<int>("sender");
        QTest::addColumn<int>("receiver");
        for (int s : {4800, 9600, 14400, 19200})
            for (int r : {4800, 9600, 14400, 19200})
                if (s != r)
                    QTest::addRow("%d to %d", s, r) << s << r;
    }
    void wrongRateGivesNoFrame() {
        QFETCH(int, sender);
        QFETCH(int, receiver);
        const Bytes reply = withCrc({0x01, 0x03, 0x02, 0x01, 0x2C});
        QCOMPARE(sim::receivedAtRate(reply, sender, sender), reply);
        const Bytes noise = sim::receivedAtRate(reply, sender, receiver);
        QVERIFY(!noise.empty());
        QVERIFY(noise != reply);
        QVERIFY(noise.size() < 3 || !crcValid(noise));
        // A slower receiver sees fewer bytes than were sent, a faster one more.
        QVERIFY(receiver < sender ? noise.size() < reply.size() : noise.size() >= reply.size());
    }
};

QTEST_GUILESS_MAIN(TstGaugeBus)
#include "tst_gauge_bus.moc"
