// The monitor's adapters in process: what a gauge's answer becomes, a lost line opened again
// within a round, stdout whose reader stops reading, and a --jsonl file that fails and comes
// back. Every wait is bounded by the adapters' own deadlines, never by a sleep.
#include "cli/monitor/file_lines.h"
#include "cli/monitor/link_gauges.h"
#include "cli/monitor/stream_lines.h"
#include "core/protocol/crc16.h"
#include "tests/cli/line/scripted_line.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {

Bytes framed(const char* hex) {
    const QByteArray raw = QByteArray::fromHex(hex);
    return withCrc(Bytes(raw.begin(), raw.end()));
}

// A line whose writes fail from the failAt-th on (the adapter pulled), until healed.
class PullableLine final : public SerialLine {
public:
    std::optional<LineOpenFailure> open(const std::string& device, int baud) override {
        return scripted.open(device, baud);
    }
    void close() override { scripted.close(); }
    bool isOpen() const override { return scripted.isOpen(); }
    bool setBaud(int baud) override { return scripted.setBaud(baud); }
    WriteResult write(const Bytes& bytes, LineClock::time_point deadline) override {
        if (pulled)
            return WriteResult::Failed;
        return scripted.write(bytes, deadline);
    }
    bool read(Bytes& into, LineClock::time_point deadline) override {
        return !pulled && scripted.read(into, deadline);
    }
    void discardInput() override { scripted.discardInput(); }
    ScriptedLine scripted;
    bool pulled = false;
};

struct GaugeRig {
    PullableLine line;
    GaugeLink link{line, "/dev/null", 9600};
    int reopens = 0;
    bool reopenWorks = true;
    QStringList told;
    LinkGauges gauges{link,
                      [this] {
                          ++reopens;
                          if (reopenWorks)
                              line.pulled = false;
                          return reopenWorks;
                      },
                      0ms, [this](bool lost) { told << (lost ? "lost" : "back"); }};
    GaugeRig() {
        [&] { QVERIFY(!link.open()); }();
        link.setTiming(40, 0);
    }
};

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(MonitorRecord::Status)

class TstMonitorAdapters : public QObject {
    Q_OBJECT

private slots:
    void gaugeAnswers_data();
    void gaugeAnswers();
    void lostLineReopenedWithinTheRound();
    void lostLineWaitsItsTurnToReopen();
#ifndef _WIN32
    void stalledReaderStopsOnlyThisOutput();
    void aLineCutByTheDeadlineIsFinishedNotRepeated();
    void stopEndsAStalledWrite();
    void jsonlFileComesBackAfterAFailedWrite();
#endif
};

void TstMonitorAdapters::gaugeAnswers_data() {
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<MonitorRecord::Status>("status");
    QTest::addColumn<int>("count"); // -1: none
    QTest::addColumn<QString>("reason");
    using S = MonitorRecord::Status;
    QTest::newRow("01 03 02 00 0C: count 12")
        << Answer{{framed("010302000C"), 0}} << S::Ok << 12 << "";
    QTest::newRow("01 03 02 FF FE: count 65534, a real one")
        << Answer{{framed("010302FFFE"), 0}} << S::Ok << 65534 << "";
    QTest::newRow("01 03 02 FF FF: 65535 is no value")
        << Answer{{framed("010302FFFF"), 0}} << S::Invalid << -1 << "no rain count (65535)";
    QTest::newRow("silence: a time-out") << Answer{} << S::Timeout << -1 << "";
    QTest::newRow("01 83 02: an exception")
        << Answer{{framed("018302"), 0}} << S::Invalid << -1 << "exception 2";
    QTest::newRow("bad CRC") << Answer{{Bytes{0x01, 0x03, 0x02, 0x00, 0x0C, 0x00, 0x00}, 0}}
                             << S::Invalid << -1 << "CRC";
}

void TstMonitorAdapters::gaugeAnswers() {
    QFETCH(Answer, answer);
    QFETCH(MonitorRecord::Status, status);
    QFETCH(int, count);
    QFETCH(QString, reason);
    GaugeRig rig;
    rig.line.scripted.answers.push_back(answer);
    const GaugeAnswer got = rig.gauges.read(1);
    QCOMPARE(got.status, status);
    QCOMPARE(got.count.has_value(), count >= 0);
    if (count >= 0)
        QCOMPARE(int(*got.count), count);
    QVERIFY2(QString::fromStdString(got.reason).contains(reason), got.reason.c_str());
    QVERIFY(!got.stopped);
    QVERIFY(!rig.gauges.portGone());
}

// A round with no idle time in it (every gauge read back to back): the line lost at one
// gauge is opened again before the next gauge's turn, not after the round.
void TstMonitorAdapters::lostLineReopenedWithinTheRound() {
    GaugeRig rig;
    rig.line.scripted.answers = {{{framed("0103020001"), 0}}, {{framed("0203020002"), 0}}};
    QCOMPARE(rig.gauges.read(1).status, MonitorRecord::Status::Ok);
    rig.line.pulled = true;
    QCOMPARE(rig.gauges.read(5).status, MonitorRecord::Status::PortLost);
    QVERIFY(rig.gauges.portGone());
    const GaugeAnswer after = rig.gauges.read(2);
    QCOMPARE(after.status, MonitorRecord::Status::Ok);
    QCOMPARE(int(*after.count), 2);
    QCOMPARE(rig.reopens, 1);
    QCOMPARE(rig.told, QStringList({"lost", "back"}));
}

// While the line will not open, it is tried once per period of tries, not at every gauge.
void TstMonitorAdapters::lostLineWaitsItsTurnToReopen() {
    PullableLine line;
    GaugeLink link{line, "/dev/null", 9600};
    QVERIFY(!link.open());
    link.setTiming(40, 0);
    int reopens = 0;
    QStringList told;
    LinkGauges gauges(
        link, [&] { return ++reopens, false; }, 1h,
        [&](bool lost) { told << (lost ? "lost" : "back"); });
    line.pulled = true;
    for (int address = 1; address <= 30; ++address)
        QCOMPARE(gauges.read(address).status, MonitorRecord::Status::PortLost);
    QCOMPARE(reopens, 1); // at once after the loss, then not before an hour
    QVERIFY(!gauges.reopenIfDue());
    QCOMPARE(reopens, 1);
    QCOMPARE(told, QStringList({"lost"}));
}

#ifndef _WIN32
namespace {
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() {
        if (::pipe(fds) == 0)
            (void)::fcntl(fds[1], F_SETPIPE_SZ, 4096); // the smallest: full after a few lines
    }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    QByteArray drain() const {
        QByteArray all;
        const int flags = ::fcntl(fds[0], F_GETFL);
        (void)::fcntl(fds[0], F_SETFL, flags | O_NONBLOCK);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            all.append(buf, int(n));
        (void)::fcntl(fds[0], F_SETFL, flags);
        return all;
    }
};
} // namespace

// A reader that takes nothing: the write gives up at its deadline and says the line was not
// delivered; the next is offered without waiting; once the reader takes bytes again, the
// same line goes out whole and only once, and nothing torn reaches the reader.
void TstMonitorAdapters::stalledReaderStopsOnlyThisOutput() {
    Pipe pipe;
    QVERIFY(pipe.fds[0] >= 0);
    StreamLines lines(pipe.fds[1], -1, 300ms);
    const std::string line(900, 'x');
    int written = 0;
    QElapsedTimer clock;
    clock.start();
    while (lines.write(line + std::to_string(written)))
        QVERIFY2(++written < 1000, "a pipe never full");
    const qint64 firstStall = clock.elapsed();
    QVERIFY2(firstStall >= 300, qPrintable(QString::number(firstStall)));
    QVERIFY(lines.stalled());
    QVERIFY(QString::fromStdString(lines.lastError()).contains("taken nothing"));
    // Stalled: offered again, it does not wait for the deadline a second time.
    clock.restart();
    for (int i = 0; i < 5; ++i)
        QVERIFY(!lines.write(line + std::to_string(written)));
    QVERIFY2(clock.elapsed() < 300, qPrintable(QString::number(clock.elapsed())));

    QByteArray seen = pipe.drain();
    QVERIFY(lines.write(line + std::to_string(written)));
    QVERIFY(!lines.stalled());
    seen += pipe.drain();
    QVERIFY(lines.write("after"));
    seen += pipe.drain();
    QVERIFY(seen.endsWith("\nafter\n"));
    const QList<QByteArray> got = seen.chopped(1).split('\n');
    QCOMPARE(got.size(), written + 2);
    for (int i = 0; i <= written; ++i)
        QCOMPARE(got[i], QByteArray::fromStdString(line + std::to_string(i)));
}

// A line longer than the pipe holds goes out in part before the reader stalls: offered again,
// only its rest is written; another line offered meanwhile waits until that one is whole.
void TstMonitorAdapters::aLineCutByTheDeadlineIsFinishedNotRepeated() {
    Pipe pipe;
    StreamLines lines(pipe.fds[1], -1, 200ms);
    const std::string longLine = std::string(6000, 'a') + "end";
    QVERIFY(!lines.write(longLine)); // 4096 bytes of it out, then no room
    QByteArray seen = pipe.drain();
    QVERIFY(seen.size() > 0 && seen.size() < int(longLine.size()));
    QVERIFY(lines.write(longLine)); // the same record again: its rest only
    seen += pipe.drain();
    QCOMPARE(seen, QByteArray::fromStdString(longLine + "\n"));

    // Cut again, and then a different line comes first: the cut one is finished before it.
    QVERIFY(!lines.write(longLine));
    seen = pipe.drain();
    bool sent = false;
    for (int tries = 0; tries < 10 && !sent; ++tries) {
        sent = lines.write("next");
        seen += pipe.drain();
    }
    QVERIFY(sent);
    QCOMPARE(seen, QByteArray::fromStdString(longLine + "\nnext\n"));
}

// The stop signal's descriptor ends a write that waits for the reader, long before its deadline.
void TstMonitorAdapters::stopEndsAStalledWrite() {
    Pipe out;
    Pipe stop;
    StreamLines lines(out.fds[1], stop.fds[0], 1h);
    const std::string line(3000, 'y');
    QVERIFY(lines.write(line)); // room for one
    QVERIFY(::write(stop.fds[1], "!", 1) == 1);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!lines.write(line));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(QString::fromStdString(lines.lastError()).contains("stopped"));
    // With room, the stop does not keep a line from going out.
    out.drain();
    QVERIFY(lines.write("last"));
}

// A write the file refuses (its size limit here, as a full disk would) is not the end of
// --jsonl: the next line opens the file again and the refused line goes then, whole.
void TstMonitorAdapters::jsonlFileComesBackAfterAFailedWrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath("records.jsonl");
    FileLines lines(path.toStdString());
    QVERIFY(lines.open());
    QVERIFY(lines.write("{\"seq\":1}"));
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 20;
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool refused = !lines.write("{\"seq\":2,\"long\":\"enough to pass the limit\"}");
    const bool refusedAgain = !lines.write("{\"seq\":2,\"long\":\"enough to pass the limit\"}");
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &saved) == 0);
    std::signal(SIGXFSZ, previous);
    QVERIFY(refused);
    QVERIFY(refusedAgain);
    QVERIFY(!lines.lastError().empty());
    QVERIFY(lines.write("{\"seq\":2,\"long\":\"enough to pass the limit\"}"));
    QVERIFY(lines.write("{\"seq\":3}"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("{\"seq\":1}\n{\"seq\":2,\"long\":\"enough to pass the "
                                        "limit\"}\n{\"seq\":3}\n"));
}
#endif

QTEST_GUILESS_MAIN(TstMonitorAdapters)
#include "tst_monitor_adapters.moc"
