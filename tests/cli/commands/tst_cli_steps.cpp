// The checked steps that set-address and batch share, over a line that records what would
// go out: a step refused before the line must leave it untouched.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "tests/cli/line/scripted_line.h"

#include <QtTest>

#include <cstdio>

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
        ScriptedLine line; // answers nothing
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
