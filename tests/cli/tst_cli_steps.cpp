// The checked steps that set-address and batch share, over a line that records what would
// go out: a step refused before the line must leave it untouched.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"

#include <QtTest>

#include <cstdio>

namespace {
// Takes every write, answers nothing.
class RecordingLine final : public SerialLine {
public:
    std::optional<LineOpenFailure> open(const std::string&, int) override {
        m_open = true;
        return std::nullopt;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    bool setBaud(int) override { return true; }
    WriteResult write(const Bytes& bytes, LineClock::time_point) override {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return WriteResult::Done;
    }
    bool read(Bytes&, LineClock::time_point) override { return true; }
    void discardInput() override {}

    Bytes written;

private:
    bool m_open = false;
};
} // namespace

class TstCliSteps : public QObject {
    Q_OBJECT
private slots:
    // 0 is the broadcast (every device on the line would move), 248 and up are reserved.
    void moveAddressNeverSendsToAnAddressThatIsNoGauges_data() {
        QTest::addColumn<int>("old");
        QTest::newRow("0, the broadcast") << 0;
        QTest::newRow("248") << 248;
        QTest::newRow("255") << 255;
    }
    void moveAddressNeverSendsToAnAddressThatIsNoGauges() {
        QFETCH(int, old);
        RecordingLine line;
        GaugeLink link(line, "/dev/null", 19200);
        QVERIFY(!link.open());
        link.setTiming(50, 0);
        Options options;
        Printer printer(stdout, stderr, OutputFormat::Text);
        const std::string portName = "COM4";
        CommandRun run{options, link, printer, portName};
        const StepOutcome step = moveAddress(run, old, 5);
        QCOMPARE(step.status, exit_status::kInvalid);
        QVERIFY2(step.problem.find("nothing written") != std::string::npos, step.problem.c_str());
        QCOMPARE(line.written.size(), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TstCliSteps)
#include "tst_cli_steps.moc"
