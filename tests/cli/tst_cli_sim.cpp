// zr4620d-cli against the simulated gauge and the libmodbus peer over pseudo-terminals:
// rates right and wrong, several gauges on one line, the worked path of a new gauge, Ctrl-C.
#include "core/session/exchange_record.h"
#include "tests/cli/cli_run.h"
#include "tests/support/peer_process.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TstCliSim : public QObject {
    Q_OBJECT

    QProcess m_sim;
    QString m_path;

    bool startSim(const QStringList& args, const QString& program = ZR_SIM_PATH) {
        const QStringList quiet = program == ZR_SIM_PATH ? QStringList{"--quiet"} : QStringList{};
        m_path = startPtyPeer(m_sim, program, args + quiet);
        return !m_path.isEmpty();
    }
    CliRun cli(const QStringList& args) {
        return runCli(ZR_CLI_PATH, QStringList{"--port", m_path} + args);
    }

private slots:
    void cleanup() { stopWithSignal(m_sim, SIGTERM); }

    // The gauge at each rate of the default list, the last one included: the rates before it
    // give noise, which find passes over.
    void findAtEveryRate_data() {
        QTest::addColumn<QString>("baud");
        for (const char* b : {"19200", "9600", "14400", "4800"})
            QTest::newRow(b) << QString(b);
    }
    void findAtEveryRate() {
        QFETCH(QString, baud);
        QVERIFY(startSim({"--baud", baud, "--address", "23"}));
        const CliRun run = cli({"find"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, "address 23, " + baud + " baud\n");
    }

    // A gauge that answers later than the first time-out: its reply to one rate's address read
    // comes after the time-out, and is that rate's answer, not the next rate's.
    void findASlowGaugeAtItsRate_data() {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("delay");
        QTest::newRow("19200, --reply-delay 30") << "19200"
                                                 << "30";
        QTest::newRow("19200, --reply-delay 100") << "19200"
                                                  << "100";
        QTest::newRow("9600, --reply-delay 100") << "9600"
                                                 << "100";
    }
    void findASlowGaugeAtItsRate() {
        QFETCH(QString, baud);
        QFETCH(QString, delay);
        QVERIFY(startSim({"--baud", baud, "--address", "23", "--reply-delay", delay}));
        const CliRun run = cli({"--timeout", "auto", "find"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, "address 23, " + baud + " baud\n");
    }

    void findWithThreeGaugesSaysScan() {
        QVERIFY(startSim({"--address", "1,5,7"}));
        const CliRun run = cli({"find"});
        QCOMPARE(run.status, 4);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("more than one gauge") && run.err.contains("scan"),
                 qPrintable(run.err));
    }

    // Three gauges at 9600 and the tool set to 19200: the scan of every rate finds them,
    // and only at their own rate.
    void scanFindsThreeGaugesAtTheirRate() {
        QVERIFY(startSim({"--baud", "9600", "--address", "3,8,20", "--count", "15"}));
        const CliRun run = cli({"--baud", "19200", "scan", "--range", "1-20", "--csv"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.takeFirst(), QStringLiteral("address,baud,rain_count,reply_ms"));
        QStringList found;
        for (const QString& line : lines)
            found << line.section(',', 0, 2);
        QCOMPARE(found, (QStringList{"3,9600,15", "8,9600,15", "20,9600,15"}));
        QVERIFY2(run.err.contains("3 gauge(s) found"), qPrintable(run.err));
    }

    void scanJson() {
        QVERIFY(startSim({"--address", "2", "--count", "7"}));
        const CliRun run = cli({"--json", "scan", "--range", "1-3", "--bauds", "19200"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.startsWith(R"({"address":2,"baud":19200,"rain_count":7,"reply_ms":)"),
                 qPrintable(run.out));
    }

    // Another gauge already answers at 5: the tool writes nothing.
    void setAddressOntoATakenAddressIsRefused() {
        QVERIFY(startSim({"--address", "1,5"}));
        const CliRun run = cli({"-v", "set-address", "5"});
        QCOMPARE(run.status, 1);
        QVERIFY(run.out.isEmpty());
        QVERIFY2(run.err.contains("already answers"), qPrintable(run.err));
        QVERIFY2(!run.err.contains("-> 01 06"), qPrintable(run.err));
        // Both gauges are where they were.
        for (const char* address : {"1", "5"})
            QCOMPARE(cli({"--address", address, "read", "--count", "1"}).status, 0);
    }

    // A factory-new gauge: find it, move it, set and check its coefficient, clear it, log.
    void newGaugeWorkedPath() {
        QVERIFY(startSim({"--count", "30"}));
        QTemporaryDir dir;
        const QString log = dir.filePath("exchanges.csv");
        CliRun run = cli({"--log", log, "set-address", "12", "--find"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("address 1 -> 12\n"));
        run = cli({"--address", "12", "coefficient", "640"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("coefficient 640 (written and read back)\n"));
        run = cli({"--address", "12", "--json", "read"});
        QCOMPARE(run.status, 0);
        QCOMPARE(run.out, QStringLiteral(R"({"address":12,"rain_count":30,"rain_mm":6.0,)"
                                         R"("registers":[30,0,120]})"
                                         "\n"));
        run = cli({"--address", "12", "clear"});
        QCOMPARE(run.status, 0);
        QCOMPARE(cli({"--address", "1", "read"}).status, 1);

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList rows = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.first() + '\n', QString::fromStdString(exchangeLogHeader()));
        // One address read (the gauge answers at the first rate) and one address change.
        QVERIFY2(rows.filter("FA 25 02 00 00 01 99 FE").size() == 1, qPrintable(rows.join('\n')));
        QVERIFY2(rows.filter("01 06 0B 00 00 0C").size() == 1, qPrintable(rows.join('\n')));
    }

    // A gauge that answers 400 ms late: missed with the default time-out (the wire time and
    // 50 ms), read with a --timeout that covers it.
    void slowGauge_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::newRow("default time-out") << QStringList{"--retries", "0", "read"} << 1 << "";
        QTest::newRow("--timeout 1500")
            << QStringList{"--timeout", "1500", "read"} << 0 << "rain count 4 = 0.8 mm";
    }
    void slowGauge() {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        QVERIFY(startSim({"--count", "4", "--delay", "400"}));
        const CliRun run = cli(args);
        QVERIFY2(run.status == status,
                 qPrintable(QString("status %1: %2").arg(run.status).arg(run.err)));
        QVERIFY2(run.out.contains(out), qPrintable(run.out));
    }

    // Ctrl-C ends --watch and scan cleanly: what was found is printed, status 130.
    void ctrlCEndsCleanly_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("read --watch 100")
            << QStringList{"read", "--watch", "100", "--count", "1"} << "rain count 4 = 0.8 mm";
        QTest::newRow("scan 1-247")
            << QStringList{"scan", "--range", "1-247"} << "address 1, 19200 baud, rain count 4";
    }
    void ctrlCEndsCleanly() {
        QFETCH(QStringList, args);
        QFETCH(QString, firstLine);
        QVERIFY(startSim({"--count", "4"}));
        QProcess process;
        process.start(ZR_CLI_PATH, QStringList{"--port", m_path} + args);
        QVERIFY(process.waitForStarted(5000));
        QByteArray out;
        QDeadlineTimer deadline(10000);
        while (!out.contains('\n') && process.waitForReadyRead(int(deadline.remainingTime())))
            out += process.readAllStandardOutput();
        QVERIFY2(out.contains(firstLine.toUtf8()), out.constData());
        ::kill(pid_t(process.processId()), SIGINT);
        const CliRun run = finishCli(process, 10000);
        QCOMPARE(run.status, 130);
        QVERIFY2(run.err.contains("interrupted"), qPrintable(run.err));
        // The port is free again: another master reads at once.
        QCOMPARE(cli({"read"}).status, 0);
    }

    // The libmodbus peer answers writes with the plain echo, and keeps answering at its
    // address after a write to 0x0B00, which only stores it: the check must say so.
    void libmodbusPeer() {
        if (!QFile::exists(ZR_PEER_PATH))
            QSKIP("libmodbus peer not built");
        QVERIFY(startSim({"--address", "1"}, ZR_PEER_PATH));
        CliRun run = cli({"read"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith("rain count"), qPrintable(run.out));
        run = cli({"coefficient", "777"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("coefficient 777 (written and read back)\n"));
        run = cli({"clear"});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        run = cli({"set-address", "5"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("check failed"), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TstCliSim)
#include "tst_cli_sim.moc"
