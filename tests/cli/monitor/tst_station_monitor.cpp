// The monitor's round against fakes of the gauges, the line output and the broker, over a real
// spool on disk: what each record says, and that no record is lost or reordered when an output
// fails, the broker goes, or the spool fills.
#include "cli/monitor/station_monitor.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <deque>
#include <functional>

namespace {

struct FakeGauges : GaugeSource {
    std::map<int, std::deque<GaugeAnswer>> answers;
    std::function<void(int)> onRead; // what happens while the gauge answers
    GaugeAnswer read(int address) override {
        if (onRead)
            onRead(address);
        auto& q = answers[address];
        if (q.empty())
            return {MonitorRecord::Status::Timeout, std::nullopt, {}};
        GaugeAnswer a = q.front();
        q.pop_front();
        return a;
    }
    void give(int address, std::initializer_list<int> counts) {
        for (int c : counts)
            answers[address].push_back({MonitorRecord::Status::Ok, std::uint16_t(c), {}});
    }
};

struct FakeLines : LineSink {
    std::vector<std::string> lines;
    int failures = 0; // the next writes that fail
    bool write(const std::string& line) override {
        if (failures > 0) {
            --failures;
            return false;
        }
        lines.push_back(line);
        return true;
    }
    std::string lastError() const override { return "No space left on device"; }
};

struct FakeBroker : MessageChannel {
    bool up = false;
    bool lost = false;
    int nextId = 1;
    int refusals = 0;                   // the next publishes the library refuses while connected
    std::map<int, std::string> unacked; // id -> payload
    std::vector<std::string> published;
    bool connected() const override { return up; }
    std::optional<int> publish(const std::string& topic, const std::string& payload) override {
        if (!up)
            return std::nullopt;
        if (refusals > 0) {
            --refusals;
            return std::nullopt;
        }
        published.push_back(topic + " " + payload);
        unacked[nextId] = payload;
        return nextId++;
    }
    std::vector<int> acked;
    std::vector<int> takeAcknowledged() override { return std::exchange(acked, {}); }
    bool takeConnectionLost() override { return std::exchange(lost, false); }
    void ackAll() {
        for (auto& [id, p] : unacked)
            acked.push_back(id);
        unacked.clear();
    }
    // The connection goes; a new one numbers its messages from 1 again.
    void drop() {
        up = false;
        lost = true;
        unacked.clear();
        nextId = 1;
    }
};

// Keeps each seq once, as the archive's key does; a batch it refuses leaves nothing behind.
struct FakeArchive : RecordStore {
    std::map<std::uint64_t, std::string> kept;
    std::vector<std::size_t> batches; // the size of each batch taken
    int failures = 0;                 // the next batches refused
    bool add(std::span<const std::string> lines, std::string& reason) override {
        if (failures > 0) {
            --failures;
            reason = "database or disk is full";
            return false;
        }
        for (const std::string& line : lines) {
            const auto seq = recordSeq(line);
            if (seq)
                kept.emplace(*seq, line);
        }
        batches.push_back(lines.size());
        return true;
    }
};

std::vector<std::uint64_t> seqs(const std::vector<std::string>& lines) {
    std::vector<std::uint64_t> out;
    for (const auto& l : lines) {
        const auto at = l.find("\"seq\":");
        out.push_back(at == std::string::npos ? 0 : std::stoull(l.substr(at + 6)));
    }
    return out;
}

std::vector<std::uint64_t> oneTo(std::uint64_t n) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<Spool> spool;
    FakeGauges gauges;
    FakeLines lines;
    FakeBroker broker;
    FakeArchive archive;
    std::int64_t now = 1'767'225'600'000; // 2026-01-01T00:00:00Z
    std::vector<std::string> warnings;
    std::unique_ptr<StationMonitor> monitor;

    explicit Rig(bool withBroker, std::uint64_t spoolMax = 1 << 20,
                 LineFormat format = LineFormat::Json, std::vector<int> addresses = {1, 5},
                 bool withArchive = false) {
        spool = std::move(std::get<std::unique_ptr<Spool>>(
            Spool::open(dir.filePath("spool").toStdString(), spoolMax, Spool::kCompactBytes,
                        StationMonitor::spoolOutputs(true, withBroker, withArchive))));
        StationMonitor::Settings s;
        s.station = "north";
        s.addresses = std::move(addresses);
        s.format = format;
        if (withBroker)
            s.mqtt = std::get<MqttTarget>(parseMqttTarget("mqtt://h/rain"));
        monitor = std::make_unique<StationMonitor>(
            s, gauges, *spool, &lines, withBroker ? &broker : nullptr, [this] { return now; },
            [this](const std::string& w) { warnings.push_back(w); },
            withArchive ? &archive : nullptr);
    }
    void period() {
        monitor->readAll();
        now += 10'000;
    }
};

} // namespace

class TstStationMonitor : public QObject {
    Q_OBJECT

private slots:
    void recordsOfARound();
    void influxLinesFromTheSpool();
    void failingOutputLosesNothing();
    void brokerAwaySendsEverythingInOrderLater();
    void lostConnectionSendsTheUnacknowledgedAgain();
    void inFlightIsBounded();
    void fullSpoolIsSaidAndCounted();
    void stopCutsTheRoundWithoutARecord();
    void refusedPublishIsSentAgain();
    void lossForgetsTheMessagesInFlight();
    void okWithoutACountIsNoReading();
    void linesBesideTheBrokerCatchUp();
    void anOverrunningRoundStarvesNothing();
    void archiveThatFailsIsSaidOnceAndCatchesUp();
};

void TstStationMonitor::recordsOfARound() {
    Rig rig(false);
    rig.gauges.give(1, {100, 103});
    rig.gauges.answers[5] = {{MonitorRecord::Status::Invalid, std::nullopt, "bad CRC"},
                             {MonitorRecord::Status::PortLost, std::nullopt, {}}};
    rig.period();
    rig.period();
    QCOMPARE(rig.lines.lines.size(), 4u);
    QCOMPARE(seqs(rig.lines.lines), oneTo(4));
    const std::string& first = rig.lines.lines[0];
    QVERIFY2(first.find(R"("address":1,"count":100,"rain_mm":0.0,"tips":0)") != std::string::npos,
             first.c_str());
    QVERIFY(rig.lines.lines[1].find(R"("count":null)") != std::string::npos);
    QVERIFY(rig.lines.lines[1].find(R"("status":"invalid","reason":"bad CRC")") !=
            std::string::npos);
    QVERIFY(rig.lines.lines[2].find(R"("count":103,"rain_mm":0.6,"tips":3)") != std::string::npos);
    QVERIFY(rig.lines.lines[3].find(R"("status":"port-lost")") != std::string::npos);
    QCOMPARE(rig.spool->undelivered(), 0u);
}

void TstStationMonitor::influxLinesFromTheSpool() {
    Rig rig(false, 1 << 20, LineFormat::Influx);
    rig.gauges.give(1, {7});
    rig.monitor->readAll();
    QCOMPARE(QString::fromStdString(rig.lines.lines.at(0)),
             "rain,station=north,address=1 count=7i,rain_mm=0.0,tips=0i,intensity_mm_h=0.0,"
             "status=\"ok\",seq=1i 1767225600000000000");
}

void TstStationMonitor::failingOutputLosesNothing() {
    Rig rig(false);
    rig.lines.failures = 3;
    for (int i = 0; i < 3; ++i) {
        rig.gauges.give(1, {10 + i});
        rig.gauges.give(5, {20 + i});
        rig.period();
    }
    // Said once while it lasts, and every record written in order once it takes them again
    // (tried again after a pause, not at every gauge).
    QCOMPARE(rig.warnings.size(), 1u);
    QVERIFY(rig.lines.lines.empty());
    rig.monitor->pump(); // a period after the last failure
    QCOMPARE(seqs(rig.lines.lines), oneTo(6));
    QCOMPARE(rig.spool->undelivered(), 0u);
}

void TstStationMonitor::brokerAwaySendsEverythingInOrderLater() {
    Rig rig(true);
    for (int i = 0; i < 3; ++i) {
        rig.gauges.give(1, {i});
        rig.gauges.give(5, {i});
        rig.period();
    }
    QVERIFY(rig.broker.published.empty());
    QCOMPARE(rig.spool->undelivered(), 6u);
    // The lines went out as the records were kept.
    QCOMPARE(seqs(rig.lines.lines), oneTo(6));

    rig.broker.up = true;
    rig.monitor->pump();
    QCOMPARE(rig.broker.published.size(), 6u);
    QVERIFY(rig.broker.published[0].rfind("rain/north/1/reading {", 0) == 0);
    QVERIFY(rig.broker.published[1].rfind("rain/north/5/reading {", 0) == 0);
    QCOMPARE(seqs(rig.broker.published), oneTo(6));
    QCOMPARE(rig.spool->undelivered(), 6u); // not before the broker says so
    rig.broker.ackAll();
    rig.monitor->pump();
    QCOMPARE(rig.spool->undelivered(), 0u);
}

void TstStationMonitor::lostConnectionSendsTheUnacknowledgedAgain() {
    Rig rig(true);
    rig.broker.up = true;
    rig.gauges.give(1, {1, 2});
    rig.gauges.give(5, {1, 2});
    rig.period(); // seq 1, 2
    rig.broker.acked = {1};
    rig.period(); // seq 3, 4
    rig.broker.drop();
    rig.monitor->pump();
    rig.broker.published.clear();
    rig.broker.up = true;
    rig.monitor->pump();
    // Everything after the last acknowledged one again, in order: at least once.
    QCOMPARE(seqs(rig.broker.published), (std::vector<std::uint64_t>{2, 3, 4}));
    rig.broker.ackAll();
    rig.monitor->pump();
    QCOMPARE(rig.spool->undelivered(), 0u);
}

void TstStationMonitor::inFlightIsBounded() {
    Rig rig(true);
    const int periods = int(StationMonitor::kMaxInFlight);
    for (int i = 0; i < periods; ++i) {
        rig.gauges.give(1, {i});
        rig.gauges.give(5, {i});
        rig.period();
    }
    rig.broker.up = true;
    rig.monitor->pump();
    QCOMPARE(rig.broker.published.size(), StationMonitor::kMaxInFlight);
    rig.broker.ackAll();
    rig.monitor->pump();
    QCOMPARE(rig.broker.published.size(), 2 * StationMonitor::kMaxInFlight);
    QCOMPARE(seqs(rig.broker.published), oneTo(2 * StationMonitor::kMaxInFlight));
}

void TstStationMonitor::fullSpoolIsSaidAndCounted() {
    // Room for three records of this size: the broker is away, so none leaves.
    Rig rig(true, 3 * 200);
    for (int i = 0; i < 4; ++i) {
        rig.gauges.give(1, {i});
        rig.gauges.give(5, {i});
        rig.period();
    }
    const std::uint64_t kept = rig.spool->nextSeq() - 1;
    QVERIFY(kept >= 2 && kept < 8);
    QCOMPARE(rig.monitor->dropped(), 8 - kept);
    // Said once in the first minute, with the count so far.
    QCOMPARE(rig.warnings.size(), 1u);
    QVERIFY2(rig.warnings[0].find("the spool is full") != std::string::npos,
             rig.warnings[0].c_str());
    rig.now += StationMonitor::kWarnEveryMs;
    rig.gauges.give(1, {9});
    rig.gauges.give(5, {9});
    const std::uint64_t droppedBefore = rig.monitor->dropped();
    rig.period();
    QCOMPARE(rig.warnings.size(), 2u);
    // A minute on: said again at the first record lost, with the count including it.
    QVERIFY2(rig.warnings[1].find(std::to_string(droppedBefore + 1) + " record(s)") !=
                 std::string::npos,
             rig.warnings[1].c_str());

    // Once the broker takes them, the next record kept says how many were lost before it.
    rig.broker.up = true;
    rig.monitor->pump();
    rig.broker.ackAll();
    rig.monitor->pump();
    rig.gauges.give(1, {10});
    rig.gauges.give(5, {10});
    const std::size_t before = rig.lines.lines.size();
    rig.period();
    QVERIFY(rig.lines.lines.size() > before);
    QVERIFY2(rig.lines.lines[before].find(R"("dropped":)") != std::string::npos,
             rig.lines.lines[before].c_str());
    QCOMPARE(seqs({rig.lines.lines[before]}).front(), kept + 1);
    // Counted up to the record kept, and not again after it.
    QVERIFY2(rig.lines.lines.at(before + 1).find(R"("dropped":)") == std::string::npos,
             rig.lines.lines[before + 1].c_str());
}

void TstStationMonitor::stopCutsTheRoundWithoutARecord() {
    Rig rig(false);
    rig.gauges.give(1, {4});
    rig.gauges.answers[5] = {{MonitorRecord::Status::Timeout, std::nullopt, {}, true}};
    rig.period();
    // The exchange the stop cut short is no time-out of the gauge's.
    QCOMPARE(rig.lines.lines.size(), 1u);
    QCOMPARE(rig.spool->nextSeq(), 2u);
}

void TstStationMonitor::refusedPublishIsSentAgain() {
    // The library refuses one message (its queue full, say) while the connection holds.
    Rig rig(true);
    rig.broker.up = true;
    rig.broker.refusals = 1;
    rig.gauges.give(1, {1});
    rig.gauges.give(5, {1});
    rig.period();
    rig.gauges.give(1, {2});
    rig.gauges.give(5, {2});
    rig.period();
    rig.broker.ackAll();
    rig.monitor->pump();
    rig.broker.ackAll();
    rig.monitor->pump();
    std::vector<std::uint64_t> sent = seqs(rig.broker.published);
    std::sort(sent.begin(), sent.end());
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    QCOMPARE(sent, oneTo(4));
    QCOMPARE(rig.spool->undelivered(), 0u);
}

void TstStationMonitor::lossForgetsTheMessagesInFlight() {
    // A full window of unacknowledged messages when the connection goes: the new connection
    // numbers from 1 again, and none of the old numbers may stand for a record any more.
    Rig rig(true);
    for (std::size_t i = 0; i < StationMonitor::kMaxInFlight / 2; ++i) {
        rig.gauges.give(1, {int(i)});
        rig.gauges.give(5, {int(i)});
        rig.period();
    }
    rig.broker.up = true;
    rig.monitor->pump();
    QCOMPARE(rig.broker.published.size(), StationMonitor::kMaxInFlight);
    rig.broker.drop();
    rig.monitor->pump();
    rig.broker.published.clear();
    rig.broker.up = true;
    rig.monitor->pump();
    QCOMPARE(seqs(rig.broker.published), oneTo(StationMonitor::kMaxInFlight));
    // Acknowledged on the new connection: only then are they delivered.
    rig.broker.acked = {1};
    rig.monitor->pump();
    QCOMPARE(rig.spool->undelivered(), StationMonitor::kMaxInFlight - 1);
    rig.broker.ackAll();
    rig.monitor->pump();
    QCOMPARE(rig.spool->undelivered(), 0u);
}

void TstStationMonitor::okWithoutACountIsNoReading() {
    Rig rig(false);
    rig.gauges.answers[1] = {{MonitorRecord::Status::Ok, std::nullopt, {}}};
    rig.gauges.give(5, {3});
    rig.monitor->readAll();
    QCOMPARE(rig.lines.lines.size(), 2u);
    QVERIFY2(rig.lines.lines[0].find(R"("count":null)") != std::string::npos &&
                 rig.lines.lines[0].find(R"("status":"invalid")") != std::string::npos,
             rig.lines.lines[0].c_str());
    QVERIFY(rig.lines.lines[1].find(R"("status":"ok")") != std::string::npos);
}

void TstStationMonitor::linesBesideTheBrokerCatchUp() {
    // --mqtt with --jsonl: the file's write fails while the broker takes everything; the
    // file gets every record all the same, from its own mark, and so after a restart too.
    auto rig = std::make_unique<Rig>(true);
    rig->broker.up = true;
    rig->lines.failures = 1'000;
    for (int i = 0; i < 3; ++i) {
        rig->gauges.give(1, {i});
        rig->gauges.give(5, {i});
        rig->period();
        rig->broker.ackAll();
        rig->monitor->pump();
    }
    QCOMPARE(rig->spool->undelivered(0), 0u);
    QCOMPARE(rig->spool->undelivered(1), 6u);
    QVERIFY(rig->lines.lines.empty());
    rig->lines.failures = 0;
    rig->now += StationMonitor::kLineRetryEveryMs;
    rig->monitor->pump();
    QCOMPARE(seqs(rig->lines.lines), oneTo(6));
    QCOMPARE(rig->spool->undelivered(1), 0u);
    QCOMPARE(seqs(rig->broker.published), oneTo(6)); // not sent to the broker again
}

void TstStationMonitor::anOverrunningRoundStarvesNothing() {
    // 30 gauges, each taking 350 ms: the round never leaves idle time. Acknowledgements are
    // taken, what was kept before goes out and the mark is saved while it runs.
    std::vector<int> addresses;
    for (int a = 1; a <= 30; ++a)
        addresses.push_back(a);
    Rig rig(true, 1 << 20, LineFormat::Json, addresses);
    rig.broker.up = true;
    rig.period(); // seq 1 to 30, sent at the round's end
    QCOMPARE(rig.broker.published.size(), 30u);
    const QString mark = rig.dir.filePath("spool/delivered");
    std::vector<std::uint64_t> undeliveredSeen;
    QByteArray markSeen;
    rig.gauges.onRead = [&](int address) {
        rig.now += 350;
        if (address == 2)
            rig.broker.ackAll();
        if (address == 10) {
            undeliveredSeen.push_back(rig.spool->undelivered());
            QFile f(mark);
            if (f.open(QIODevice::ReadOnly))
                markSeen = f.readAll();
        }
    };
    rig.monitor->readAll();
    // Gauge 10 of the second round: its 9 records before it not yet synced nor sent, the
    // first round's acknowledged and on disk as the mark.
    QCOMPARE(undeliveredSeen, (std::vector<std::uint64_t>{9}));
    QCOMPARE(markSeen, QByteArray("30\n"));
}

void TstStationMonitor::archiveThatFailsIsSaidOnceAndCatchesUp() {
    // Beside the broker and the lines: the archive refuses batch after batch (a full disk)
    // while the other outputs go on; once it takes them again it gets every record once,
    // in one batch per try, and keeps no record twice after its mark is lost.
    auto rig = std::make_unique<Rig>(true, 1 << 20, LineFormat::Json, std::vector<int>{1, 5}, true);
    rig->broker.up = true;
    rig->archive.failures = 1'000;
    for (int i = 0; i < 4; ++i) {
        rig->gauges.give(1, {i});
        rig->gauges.give(5, {i});
        rig->period();
        rig->broker.ackAll();
        rig->monitor->pump();
    }
    QCOMPARE(seqs(rig->lines.lines), oneTo(8));
    QCOMPARE(seqs(rig->broker.published), oneTo(8));
    QVERIFY(rig->archive.kept.empty());
    QCOMPARE(rig->spool->undelivered(2), 8u);
    const std::vector<std::string> said{
        "archive: database or disk is full; the records wait in the spool"};
    QCOMPARE(rig->warnings, said);

    rig->archive.failures = 0;
    rig->now += StationMonitor::kLineRetryEveryMs;
    rig->monitor->pump();
    QCOMPARE(rig->archive.kept.size(), 8u);
    QCOMPARE(rig->archive.kept.begin()->first, 1u);
    QCOMPARE(rig->archive.kept.rbegin()->first, 8u);
    QCOMPARE(rig->archive.batches, std::vector<std::size_t>{8});
    QCOMPARE(rig->spool->undelivered(2), 0u);
    QCOMPARE(rig->spool->backlog(), 0u);
    QCOMPARE(rig->warnings.size(), 2u);
    QCOMPARE(rig->warnings.back(), "archive: written again; the records that waited are going in");

    // A second failure within the minute is not said again, nor is its cure.
    rig->archive.failures = 1;
    rig->gauges.give(1, {9});
    rig->gauges.give(5, {9});
    rig->period();
    rig->monitor->pump();
    QCOMPARE(rig->archive.kept.size(), 10u);
    QCOMPARE(rig->warnings.size(), 2u);
}

QTEST_GUILESS_MAIN(TstStationMonitor)
#include "tst_station_monitor.moc"
