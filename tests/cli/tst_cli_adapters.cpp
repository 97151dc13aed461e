// zr4620d-cli against the simulated gauge behind the adapters a bench meets: a plain line,
// an FTDI-like latency timer, an adapter that echoes every byte sent, and a noisy line. On
// a noisy line a command may fail, but nothing wrong is ever accepted: a value printed is the
// gauge's true value, and a write reported done is done.
#include "tests/cli/cli_run.h"
#include "tests/support/peer_process.h"

#include <QtTest>

#include <csignal>

namespace {

struct Line {
    QStringList sim; // the simulator's options for the adapter and the line
    QStringList cli; // the tool's own options for it
    bool noisy = false;
};

} // namespace

Q_DECLARE_METATYPE(Line)

class TstCliAdapters : public QObject {
    Q_OBJECT

    QProcess m_sim;
    QString m_path;
    QStringList m_cliLine;

    bool startSim(const Line& line, const QStringList& gauge) {
        stopWithSignal(m_sim, SIGTERM);
        m_path = startPtyPeer(m_sim, ZR_SIM_PATH, gauge + line.sim + QStringList{"--quiet"});
        m_cliLine = line.cli;
        return !m_path.isEmpty();
    }
    CliRun cli(const QStringList& args) {
        return runCli(ZR_CLI_PATH, QStringList{"--port", m_path} + m_cliLine + args);
    }
    // What the gauge holds, asked again until a valid answer comes (a reply the noise broke
    // is not retried within one run). Each answer passed the CRC and every other check.
    CliRun ask(const QStringList& args) {
        CliRun run;
        for (int i = 0; i < 20 && run.status != 0; ++i)
            run = cli(args);
        return run;
    }

    static void lines() {
        QTest::addColumn<Line>("line");
        QTest::newRow("plain") << Line{{}, {}, false};
        QTest::newRow("--latency 16") << Line{{"--latency", "16"}, {}, false};
        QTest::newRow("--echo") << Line{{"--echo"}, {}, false};
        QTest::newRow("--echo, told --echo on") << Line{{"--echo"}, {"--echo", "on"}, false};
        QTest::newRow("--echo --latency 16") << Line{{"--echo", "--latency", "16"}, {}, false};
        QTest::newRow("--noise 30") << Line{{"--noise", "30", "--seed", "7"}, {}, true};
        QTest::newRow("--noise 30 --echo")
            << Line{{"--noise", "30", "--seed", "11", "--echo"}, {}, true};
    }

    // A noisy line may fail a command, but only with an empty stdout and a failing status.
    static bool failedCleanly(const CliRun& run) {
        return run.status != 0 && run.status != -1 && run.out.isEmpty();
    }

    // The note comes once, and only where the adapter echoes and the tool was left to find it.
    static void checkEchoNote(const Line& line, const CliRun& run) {
        const int notes =
            int(run.err.count("the adapter echoes what is sent; its echo is skipped"));
        const bool echoes = line.sim.contains("--echo") && !line.cli.contains("--echo");
        if (!echoes)
            QCOMPARE(notes, 0);
        else if (run.status == 0)
            QCOMPARE(notes, 1);
        else
            QVERIFY(notes <= 1);
    }

private slots:
    void cleanup() { stopWithSignal(m_sim, SIGTERM); }

    void read_data() { lines(); }
    void read() {
        QFETCH(Line, line);
        QVERIFY(startSim(line, {"--count", "30"}));
        const CliRun run = cli({"--json", "read"});
        checkEchoNote(line, run);
        if (run.status == 0 || !line.noisy) {
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QCOMPARE(run.out, QStringLiteral(R"({"address":1,"rain_count":30,"rain_mm":6.0,)"
                                             R"("registers":[30,0,120]})"
                                             "\n"));
        } else {
            QVERIFY2(failedCleanly(run), qPrintable(run.out + run.err));
        }
    }

    // One broken reply in three: a reply that fails its check is retried as silence is, so
    // five retries read the gauge every time, and what they read is true.
    void readRetriesThroughNoise_data() {
        QTest::addColumn<QStringList>("sim");
        QTest::newRow("--noise 30") << QStringList{"--noise", "30", "--seed", "3"};
        QTest::newRow("--noise 30 --echo") << QStringList{"--noise", "30", "--seed", "5", "--echo"};
        QTest::newRow("--bad-crc 0.3") << QStringList{"--bad-crc", "0.3", "--seed", "9"};
    }
    void readRetriesThroughNoise() {
        QFETCH(QStringList, sim);
        QVERIFY(startSim(Line{sim, {}, true}, {"--count", "30"}));
        for (int i = 0; i < 20; ++i) {
            const CliRun run = cli({"--retries", "5", "--json", "read"});
            QVERIFY2(run.status == 0, qPrintable(QString::number(i) + ": " + run.err));
            QCOMPARE(run.out, QStringLiteral(R"({"address":1,"rain_count":30,"rain_mm":6.0,)"
                                             R"("registers":[30,0,120]})"
                                             "\n"));
        }
    }

    void coefficientReadAndWrite_data() { lines(); }
    void coefficientReadAndWrite() {
        QFETCH(Line, line);
        QVERIFY(startSim(line, {}));
        CliRun run = cli({"coefficient"});
        if (run.status == 0 || !line.noisy) {
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QCOMPARE(run.out, QStringLiteral("coefficient 500\n"));
        } else {
            QVERIFY2(failedCleanly(run), qPrintable(run.out + run.err));
        }
        run = cli({"coefficient", "640"});
        checkEchoNote(line, run);
        const bool done = run.status == 0;
        if (done || !line.noisy) {
            QVERIFY2(done, qPrintable(run.err));
            QCOMPARE(run.out, QStringLiteral("coefficient 640 (written and read back)\n"));
        } else {
            QVERIFY2(failedCleanly(run), qPrintable(run.out + run.err));
        }
        const CliRun held = ask({"coefficient"});
        QVERIFY2(held.status == 0, qPrintable(held.err));
        if (done)
            QCOMPARE(held.out, QStringLiteral("coefficient 640\n"));
        else
            QVERIFY2(held.out == "coefficient 640\n" || held.out == "coefficient 500\n",
                     qPrintable(held.out));
    }

    // Half the gauge's frames break on the way back, its answers to writes too: a write whose
    // answer does not check is read back, and what is reported is what the gauge holds.
    void writesWithBrokenAnswersAreReadBack() {
        QVERIFY(startSim(Line{{"--bad-crc", "0.5", "--seed", "4"}, {}, true}, {}));
        int checked = 0;
        for (int i = 0; i < 12; ++i) {
            const int value = 600 + i;
            const CliRun run = cli({"--retries", "4", "coefficient", QString::number(value)});
            checked += int(run.err.count("not clean, but the coefficient reads back"));
            const CliRun held = ask({"coefficient"});
            QVERIFY2(held.status == 0, qPrintable(held.err));
            const bool holds = held.out == QStringLiteral("coefficient %1\n").arg(value);
            const QString why = QString::number(i) + ": " + run.err + held.out;
            if (run.status == 0)
                QVERIFY2(holds, qPrintable(why));
            else // failed with the value written: only where the read-back itself failed
                QVERIFY2(!holds || run.err.contains("reading the coefficient"), qPrintable(why));
        }
        QVERIFY(checked > 0);

        int at = 1;
        for (int i = 0; i < 6; ++i) {
            const int next = at == 1 ? 2 : 1;
            const CliRun run = cli({"--retries", "4", "--address", QString::number(at),
                                    "set-address", QString::number(next)});
            const bool atNext =
                ask({"--address", QString::number(next), "read", "--count", "1"}).status == 0;
            const QString why = QString::number(i) + ": " + run.err;
            if (run.status == 0)
                QVERIFY2(atNext, qPrintable(why));
            else
                QVERIFY2(!atNext || run.err.contains("state unknown"), qPrintable(why));
            if (atNext)
                at = next;
        }
    }

    void setAddress_data() { lines(); }
    void setAddress() {
        QFETCH(Line, line);
        QVERIFY(startSim(line, {"--count", "4"}));
        const CliRun run = cli({"set-address", "12"});
        checkEchoNote(line, run);
        const bool done = run.status == 0;
        if (done || !line.noisy) {
            QVERIFY2(done, qPrintable(run.err));
            QCOMPARE(run.out, QStringLiteral("address 1 -> 12\n"));
        } else {
            QVERIFY2(failedCleanly(run), qPrintable(run.out + run.err));
        }
        const CliRun atNew = ask({"--address", "12", "read", "--count", "1"});
        if (done) {
            QVERIFY2(atNew.status == 0, qPrintable(atNew.err));
            QCOMPARE(atNew.out, QStringLiteral("rain count 4 = 0.8 mm\n"));
        }
    }

    // Gauges at 2 and 4: every address asked once, each found at most once, with its count.
    void scanOneToFive_data() { lines(); }
    void scanOneToFive() {
        QFETCH(Line, line);
        QVERIFY(startSim(line, {"--address", "2,4", "--count", "15"}));
        const CliRun run = cli({"scan", "--range", "1-5", "--bauds", "19200", "--csv"});
        checkEchoNote(line, run);
        QStringList rows = run.out.split('\n', Qt::SkipEmptyParts);
        // The header comes with the first gauge found.
        if (!rows.isEmpty())
            QCOMPARE(rows.takeFirst(), QStringLiteral("address,baud,rain_count,reply_ms"));
        QStringList found;
        for (const QString& row : rows)
            found << row.section(',', 0, 2);
        if (!line.noisy) {
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QCOMPARE(found, (QStringList{"2,19200,15", "4,19200,15"}));
        } else {
            for (const QString& f : found)
                QVERIFY2(f == "2,19200,15" || f == "4,19200,15", qPrintable(run.out));
            QCOMPARE(found.removeDuplicates(), 0);
        }
        QVERIFY2(run.err.contains(QRegularExpression("19200 baud: \\d gauge\\(s\\) at addresses "
                                                     "1-5, time-out \\d+ ms")),
                 qPrintable(run.err));
    }

    void find_data() { lines(); }
    void find() {
        QFETCH(Line, line);
        QVERIFY(startSim(line, {"--address", "23"}));
        const CliRun run = cli({"find"});
        checkEchoNote(line, run);
        if (run.status == 0 || !line.noisy) {
            QVERIFY2(run.status == 0, qPrintable(run.err));
            QCOMPARE(run.out, QStringLiteral("address 23, 19200 baud\n"));
        } else {
            QVERIFY2(failedCleanly(run), qPrintable(run.out + run.err));
        }
    }

    // Told there is no echo on a line that echoes, the tool fails, and says so: the echo is
    // never taken for the gauge's reply.
    void echoOffOnAnEchoingLineFailsClearly_data() {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("read") << QStringList{"read"};
        QTest::newRow("coefficient") << QStringList{"coefficient"};
        QTest::newRow("coefficient 640") << QStringList{"coefficient", "640"};
        QTest::newRow("set-address 12") << QStringList{"set-address", "12"};
        QTest::newRow("find") << QStringList{"find"};
    }
    void echoOffOnAnEchoingLineFailsClearly() {
        QFETCH(QStringList, args);
        QVERIFY(startSim(Line{{"--echo"}, {"--echo", "off"}, false}, {}));
        const CliRun run = cli(args);
        QVERIFY2(failedCleanly(run), qPrintable(run.out + run.err));
        QVERIFY2(run.err.contains("invalid reply") || run.err.contains("garbled reply") ||
                     run.err.contains("no valid frame"),
                 qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TstCliAdapters)
#include "tst_cli_adapters.moc"
