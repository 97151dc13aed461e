// The chart beside the window takes its counts from the session's blocks: a block that is
// no valid reply to the request sent (a gauge at 9600 read at 19200) is counted as not
// taken, and draws no rain, no clear and no peak.
#include "app/live_rain_chart.h"
#include "core/protocol/crc16.h"
#include "tests/support/fakes.h"
#include "ui/path_chooser.h"
#include "ui/rain_plot.h"

#include <QLabel>
#include <QtTest>

namespace {

Bytes reply(std::uint16_t count) {
    return withCrc(
        {0x01, 0x03, 0x06, std::uint8_t(count >> 8), std::uint8_t(count), 0x00, 0x00, 0x00, 0x78});
}

// What the window read as 06 1E 18 00 98 ...: register 0 is 0x0098, 152 counts (30.4 mm).
const Bytes kGarbled{0x06, 0x1E, 0x18, 0x00, 0x98, 0x00, 0x00, 0x00, 0x78, 0x1D, 0xE6};

struct Line {
    FakePort port;
    ExchangeState state;
    GaugeSession session{port, state};
    QWidget main;
    std::int64_t now = 1'777'600'000'000;
    LiveRainChart chart{session, main, [this] { return now; }};

    Line() {
        port.setOnComm([this] { session.MSComm1_OnComm(); });
    }

    // One poll of the window: the query, then the block that came, a second later.
    void poll(const Bytes& block) {
        now += 1000;
        QVERIFY(session.send(dataQuery(1, 3, 0, 3)));
        port.receive(block);
    }
    QString figure(const char* name) {
        auto* label = chart.window().findChild<QLabel*>(name);
        return label && label->isVisibleTo(&chart.window()) ? label->text() : QString();
    }
};

} // namespace

class TstLiveRainChart : public QObject {
    Q_OBJECT
private slots:
    // The run: 20, the garbled block, 21. Before, the chart drew 30.4 mm, then a
    // clear back to 4.2 mm, and a peak that never fell.
    void garbledBlockBetweenReadings() {
        Line line;
        line.chart.window().resize(900, 620);
        line.chart.show();
        line.poll(reply(20));
        line.poll(kGarbled);
        line.poll(reply(21));
        const RainSeries& s = line.chart.window().series();
        QCOMPARE(s.size(), std::size_t(2));
        QCOMPARE(int(s.count(0)), 20);
        QCOMPARE(int(s.count(1)), 21);
        QVERIFY(s.clears().empty());
        QCOMPARE(line.chart.window().notTaken(), std::size_t(1));
        line.chart.window().redrawNow();
        QCOMPARE(line.figure("lblViewTotal"), QStringLiteral("本视图雨量：0.2 mm"));
        QCOMPARE(line.figure("lblNotTaken"), QStringLiteral("未计入：1 个无效数据块"));
        QVERIFY(line.chart.window().levelPlot()->marks().empty());
    }

    // Blocks before the window is first built are counted too, and a clean line shows no
    // such figure.
    void countedBeforeTheWindowIsBuilt() {
        Line line;
        line.poll(reply(20));
        QVERIFY(!line.chart.built());
        QCOMPARE(line.figure("lblNotTaken"), QString());
        Line bad;
        bad.poll(reply(20));
        bad.poll(kGarbled);
        Bytes cut = reply(21);
        cut.pop_back();
        bad.poll(cut);
        QVERIFY(!bad.chart.built());
        QCOMPARE(bad.chart.window().notTaken(), std::size_t(2));
        QCOMPARE(bad.chart.window().series().size(), std::size_t(1));
        QCOMPARE(bad.figure("lblNotTaken"), QStringLiteral("未计入：2 个无效数据块"));
    }

    // The upload mode asks nothing: the gauge's own frames are readings, a garbled one not.
    void uploads() {
        Line line;
        line.poll(reply(20));
        line.session.listenForUploads();
        line.port.receive(reply(22));
        line.port.receive(kGarbled);
        Bytes otherGauge = reply(23);
        otherGauge[0] = 0x02;
        line.port.receive(withCrc(Bytes(otherGauge.begin(), otherGauge.end() - 2)));
        line.port.receive(reply(24));
        const RainSeries& s = line.chart.window().series();
        QCOMPARE(s.size(), std::size_t(3));
        QCOMPARE(int(s.count(2)), 24);
        QCOMPARE(line.chart.window().notTaken(), std::size_t(2));
    }
};

QTEST_MAIN(TstLiveRainChart)
#include "tst_live_rain_chart.moc"
