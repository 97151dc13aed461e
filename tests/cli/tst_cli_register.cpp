// The laboratory's register end to end: calibrate against the simulator with a laboratory
// profile, the numbers the register gives (two runs at once, a run killed between its data
// file and the counter), certificates --serial over three runs of a drifting gauge, a record
// where a certificate lacks what it needs, and the refusals that leave everything untouched.
// The intensities are scaled up so that each run takes seconds (see tst_cli_calibrate).
#include "tests/cli/bench_rig.h"
#include "tests/support/pty_peer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>

namespace {
// 314.16 mL through 200 mm is 50.00012 tips: one tip is 2 % of the count, half the 4 % limit
// would be 25 tips, so no resolution warning.
constexpr double kExpectedTips = 314.16 / (M_PI * 100.0 * 100.0 * 0.2 / 1000.0);
const QString kVolume = "314.16";

QJsonObject profile(const QString& kind) {
    return QJsonDocument::fromJson(QStringLiteral(R"({
      "laboratory": {"name": "北方水文仪器检定站", "address": "1 River Road, Harbin",
                     "accreditation": "CNAS L0000", "time_zone": "+08:00"},
      "reference": {"name": "balance 2 kg", "id": "BAL-02", "certificate": "NIM-2026-1187",
                    "kind": "%1", "relative_uncertainty": 0.002},
      "method": {"reference": "SOP-12", "funnel_tolerance_mm": 0.2,
                 "temperature_uncertainty_c": 0.2, "approved_by": "技术负责人"},
      "register": {"dir": "register", "prefix": "ZR-"}
    })")
                                       .arg(kind)
                                       .toUtf8())
        .object();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QJsonObject readJson(const QString& path) {
    return QJsonDocument::fromJson(fileBytes(path)).object();
}

// The register's numbered data files, sorted.
QStringList numbered(const QString& dir) {
    QStringList files = QDir(dir).entryList({"ZR-*.json"}, QDir::Files | QDir::Hidden, QDir::Name);
    return files;
}

QStringList gaugeArgs(const QString& rates, const QString& curve) {
    return {"--pour", kVolume, "--rate", rates, "--error-curve", curve, "--settle", "1.2"};
}

// A calibration that is a certificate when the profile makes one: every field given.
QStringList cliArgs(const BenchRig& bench, const QString& lab, const QString& rates,
                    const QStringList& extra = {}) {
    return QStringList{"calibrate",    "--intensities",
                       rates,          "--volume",
                       kVolume,        "--settle",
                       "0.5",          "--no-prompt",
                       "--report",     bench.file("cal.csv"),
                       "--lab",        lab,
                       "--serial",     "SN-7",
                       "--customer",   "省水文局",
                       "--operator",   "王工",
                       "--checked-by", "李工"} +
           extra;
}

QString numberIn(const QString& out) {
    const auto m = QRegularExpression("certificate (ZR-\\d{4}-\\d{4}) ").match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

class TstCliRegister : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_lab;
    QString labFile(const QString& kind = "volume") {
        const QString path = m_lab.filePath(kind + ".json");
        if (!QFile::exists(path))
            writeFile(path, QJsonDocument(profile(kind)).toJson());
        return path;
    }
    QString registerDir() const { return m_lab.filePath("register"); }

private slots:
    void init() {
        // Each case starts from an empty register.
        QDir(registerDir()).removeRecursively();
    }

    // Both runs end at about the same moment and take the lock in turn.
    void twoCalibrationsAtOnceGetConsecutiveNumbers() {
        BenchRig a, b;
        const QString rates = "1200,2400";
        QVERIFY(a.plug(gaugeArgs(rates, "1200:0,2400:0")));
        QVERIFY(b.plug(gaugeArgs(rates, "1200:+2,2400:+2")));
        QVERIFY(a.startCli(cliArgs(a, labFile(), rates)));
        QVERIFY(b.startCli(cliArgs(b, labFile(), rates)));
        const CliRun ra = a.finish(60000);
        const CliRun rb = b.finish(60000);
        QVERIFY(a.unplug());
        QVERIFY(b.unplug());
        QVERIFY2(ra.status == 0, qPrintable(ra.err));
        QVERIFY2(rb.status == 0, qPrintable(rb.err));
        const QStringList both{numberIn(ra.out), numberIn(rb.out)};
        const QString year = both.first().mid(3, 4);
        QVERIFY2(QStringList({both[0], both[1]}).filter("ZR-").size() == 2,
                 qPrintable(ra.out + rb.out));
        QStringList sorted = both;
        sorted.sort();
        QCOMPARE(sorted, QStringList({"ZR-" + year + "-0001", "ZR-" + year + "-0002"}));
        QCOMPARE(numbered(registerDir()), QStringList({sorted[0] + ".json", sorted[1] + ".json"}));
        QCOMPARE(readJson(registerDir() + "/counter.json")["last"].toInt(), 2);
        // Each file holds its own number and its own run.
        for (const QString& n : sorted) {
            const QJsonObject d = readJson(registerDir() + "/" + n + ".json");
            QCOMPARE(d["document"].toObject()["number"].toString(), n);
            QCOMPARE(d["document"].toObject()["kind"].toString(), QStringLiteral("certificate"));
        }
    }

    // Killed (SIGKILL) once its data file is in place and before the counter moves: the
    // number is taken, the next run takes the one after it.
    void aKillBetweenDataAndCounterLeavesNoGapAndNoReuse() {
        const QString rates = "1200,2400";
        {
            BenchRig bench;
            QVERIFY(bench.plug(gaugeArgs(rates, "1200:0,2400:0")));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZR4620D_REGISTER_FAULT", "after-data");
            bench.cli().setProcessEnvironment(env);
            QVERIFY(bench.startCli(cliArgs(bench, labFile(), rates)));
            const CliRun run = bench.finish(60000);
            QVERIFY(bench.unplug());
            QCOMPARE(bench.cli().exitStatus(), QProcess::CrashExit);
            QVERIFY2(run.status == -1, qPrintable(run.err));
        }
        const QStringList first = numbered(registerDir());
        QCOMPARE(first.size(), 1);
        QVERIFY(first[0].endsWith("-0001.json"));
        QVERIFY(!QFile::exists(registerDir() + "/counter.json"));
        QCOMPARE(readJson(registerDir() + "/" + first[0])["document"].toObject()["kind"].toString(),
                 QStringLiteral("certificate"));

        BenchRig bench;
        QVERIFY(bench.plug(gaugeArgs(rates, "1200:0,2400:0")));
        QVERIFY(bench.startCli(cliArgs(bench, labFile(), rates)));
        const CliRun run = bench.finish(60000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(numberIn(run.out).endsWith("-0002"), qPrintable(run.out));
        const QStringList files = numbered(registerDir());
        QCOMPARE(files.size(), 2);
        QVERIFY(files[1].endsWith("-0002.json"));
        QCOMPARE(readJson(registerDir() + "/counter.json")["last"].toInt(), 2);
    }

    // A gauge that reads 2 % more each year: three runs, the history of the last holding the
    // two before it, and certificates --serial showing each run's errors and curve. The first
    // run, by weighing at 20.5 °C, also checks each point's U against the budget by hand.
    void certificatesShowTheDriftOfThreeRuns() {
        const QString rates = "600,1200,2400";
        const QStringList curves{"600:+2,1200:0,2400:-2", "600:+4,1200:+2,2400:0",
                                 "600:+6,1200:+4,2400:+2"};
        const double errors[3][3] = {{2, 0, -2}, {4, 2, 0}, {6, 4, 2}};
        QStringList numbers;
        QJsonObject firstData, lastData;
        for (int run = 0; run < 3; ++run) {
            BenchRig bench;
            QVERIFY(bench.plug(gaugeArgs(rates, curves[run])));
            QVERIFY(bench.startCli(cliArgs(bench, labFile("mass"), rates,
                                           {"--water-temperature", "20.5", "--decision", "guarded",
                                            "--certificate-data", bench.file("copy.json")})));
            const CliRun r = bench.finish(60000);
            QVERIFY(bench.unplug());
            QVERIFY2(r.status == 0 || r.status == 1, qPrintable(r.err));
            numbers << numberIn(r.out);
            QVERIFY2(!numbers.last().isEmpty(), qPrintable(r.out));
            // The copy asked for is the register's file, byte for byte.
            QCOMPARE(fileBytes(bench.file("copy.json")),
                     fileBytes(registerDir() + "/" + numbers.last() + ".json"));
            (run == 0 ? firstData : lastData) = readJson(bench.file("copy.json"));
        }

        // The budget by hand (docs/production.md, "The uncertainty of a point"):
        //   reference          0.002                     the profile (balance's certificate)
        //   tip resolution     1 / sqrt(12) / 50.00012   one tip, rectangular
        //   funnel area        2 * (0.2 / sqrt(3)) / 200 ±0.2 mm on 200 mm, rectangular
        //   water density      0.2117 * 0.2 / 998.10     |d rho/dT| at 20.5 °C from 998.2067
        //                      and 997.9950 kg/m³ at 20 and 21 °C (Tanaka et al. 2001),
        //                      times u(T) = 0.2 °C, over rho(20.5 °C)
        //   u_c = sqrt(sum of squares) = 0.00621838;  U = 2 u_c, times tips / expected tips
        //   for the error's U in percentage points.
        const double density = (998.2067 - 997.9950) * 0.2 / ((998.2067 + 997.9950) / 2);
        const double uc =
            std::sqrt(0.002 * 0.002 + std::pow(1 / std::sqrt(12.0) / 50.00012, 2) +
                      std::pow(2 * (0.2 / std::sqrt(3.0)) / 200, 2) + density * density);
        QVERIFY(std::fabs(uc - 0.00621838) < 1e-8);
        const QJsonArray points = firstData["points"].toArray();
        QCOMPARE(points.size(), 3);
        for (const auto& v : points) {
            const QJsonObject p = v.toObject();
            const double ratio = p["tips"].toDouble() / kExpectedTips;
            const double handU = 2 * uc * ratio * 100;
            const double u = p["u_expanded_pct"].toDouble();
            QVERIFY2(std::fabs(u - handU) <= 1e-4 * handU,
                     qPrintable(QString("%1 against %2").arg(u).arg(handU)));
            QVERIFY(std::fabs(p["u_relative_pct"].toDouble() - 2 * uc * 100) <=
                    1e-4 * 2 * uc * 100);
            const double mm = p["tips"].toDouble() * 0.2 * 2 * uc;
            QVERIFY(std::fabs(p["u_expanded_mm"].toDouble() - mm) <= 1e-4 * mm);
            const QJsonArray budget = p["budget"].toArray();
            QCOMPARE(budget.size(), 4);
            QCOMPARE(budget[3].toObject()["name"].toString(), QStringLiteral("water density"));
            QVERIFY(std::fabs(budget[3].toObject()["relative_u"].toDouble() - density) <=
                    1e-3 * density);
            // Guarded: 2 % with U 1.25 is within 4 %, so a PASS; nothing here is close.
            QCOMPARE(p["conformity"].toString(), QStringLiteral("PASS"));
        }
        QCOMPARE(firstData["decision"].toObject()["rule"].toString(), QStringLiteral("guarded"));
        QCOMPARE(firstData["run"].toObject()["water_temperature_c"].toDouble(), 20.5);

        // The third certificate carries the first two, oldest first.
        const QJsonArray history = lastData["history"].toArray();
        QCOMPARE(history.size(), 2);
        QCOMPARE(history[0].toObject()["number"].toString(), numbers[0]);
        QCOMPARE(history[1].toObject()["number"].toString(), numbers[1]);

        const CliRun text =
            runCli(ZR_CLI_PATH, {"certificates", "--lab", labFile("mass"), "--serial", "SN-7"});
        QVERIFY2(text.status == 0, qPrintable(text.err));
        QVERIFY2(text.out.contains("drift of SN-7"), qPrintable(text.out));
        for (const QString& n : numbers)
            QVERIFY2(text.out.count(n) == 2, qPrintable(text.out)); // the list and the drift
        qInfo().noquote() << "\n" << text.out;

        const CliRun json = runCli(
            ZR_CLI_PATH, {"--json", "certificates", "--lab", labFile("mass"), "--serial", "SN-7"});
        QVERIFY2(json.status == 0, qPrintable(json.err));
        const QJsonObject listed = QJsonDocument::fromJson(json.out.toUtf8()).object();
        // Guarded, U about 1.27: +2 % passes, +4 % is within the limit but not by U, +6 %
        // is beyond it by more than U.
        const QStringList verdicts{"PASS", "INDETERMINATE", "FAIL"};
        for (int run = 0; run < 3; ++run)
            QCOMPARE(listed["certificates"][run]["verdict"].toString(), verdicts[run]);
        const QJsonObject drift = listed["drift"].toObject();
        QCOMPARE(drift["intensities_mm_min"].toArray(), QJsonArray({600, 1200, 2400}));
        const QJsonArray calibrations = drift["calibrations"].toArray();
        QCOMPARE(calibrations.size(), 3);
        double lastAlpha = 0;
        for (int run = 0; run < 3; ++run) {
            const QJsonObject c = calibrations[run].toObject();
            QCOMPARE(c["number"].toString(), numbers[run]);
            const QJsonArray e = c["errors"].toArray();
            QCOMPARE(e.size(), 3);
            for (int i = 0; i < 3; ++i) // the simulator rounds to whole tips: 1 % of 50
                QVERIFY2(std::fabs(e[i].toObject()["error_pct"].toDouble() - errors[run][i]) <=
                             1.0 + 1e-9,
                         qPrintable(QJsonDocument(c).toJson()));
            QVERIFY(c["alpha"].isDouble() && c["beta"].isDouble());
            // A gauge that reads more each year needs a smaller alpha to correct it.
            if (run > 0)
                QVERIFY2(c["alpha"].toDouble() < lastAlpha, qPrintable(QJsonDocument(c).toJson()));
            lastAlpha = c["alpha"].toDouble();
        }
    }

    // Without a customer and a checker, and with 157.08 mL (25 tips: one tip is 4 %, all of
    // the limit): a record, never numbered, that says what it lacks; the resolution warning on
    // stderr and in the data.
    void aRecordWhereACertificateLacksItsFields() {
        BenchRig bench;
        const QString rates = "1200,2400";
        QVERIFY(bench.plug({"--pour", "157.08", "--rate", rates, "--settle", "1.2"}));
        QVERIFY(bench.startCli({"calibrate", "--intensities", rates, "--volume", "157.08",
                                "--settle", "0.5", "--no-prompt", "--report", bench.file("cal.csv"),
                                "--lab", labFile(), "--serial", "SN-7", "--operator", "王工",
                                "--certificate-data", bench.file("record.json")}));
        const CliRun run = bench.finish(60000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QVERIFY2(run.out.contains("record (no certificate: customer, checked_by)"),
                 qPrintable(run.out));
        QVERIFY2(run.err.contains("one tip is 4.000 % of the 25.000 tips expected") &&
                     run.err.contains("628.32 mL or more"),
                 qPrintable(run.err));
        const QJsonObject d = readJson(bench.file("record.json"));
        const QJsonObject doc = d["document"].toObject();
        QCOMPARE(doc["kind"].toString(), QStringLiteral("record"));
        QVERIFY(doc["number"].isNull());
        QCOMPARE(doc["missing"].toArray(), QJsonArray({"customer", "checked_by"}));
        QVERIFY(d["resolution_warning"].toString().contains("628.32 mL"));
        QVERIFY(d["item"].toObject()["customer"].isNull());
        QCOMPARE(numbered(registerDir()), QStringList());
        QString problem;
        const auto rows = reportRows(fileBytes(bench.file("cal.csv")), problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[2]["document"], QStringLiteral("record"));
        QVERIFY(!rows[0]["u_expanded_pct"].isEmpty());
    }

    // The lock cannot be had (its file is a folder here; a full disk or a permission does
    // the same): the run's data are a record that says why, and the status is 1 even though
    // every point passed.
    void aRegisterThatTakesNothingLeavesARecord() {
        QVERIFY(QDir().mkpath(registerDir() + "/.lock"));
        BenchRig bench;
        const QString rates = "1200,2400";
        QVERIFY(bench.plug(gaugeArgs(rates, "1200:0,2400:0")));
        QVERIFY(bench.startCli(
            cliArgs(bench, labFile(), rates, {"--certificate-data", bench.file("copy.json")})));
        const CliRun run = bench.finish(60000);
        QVERIFY(bench.unplug());
        QVERIFY2(run.status == 1, qPrintable(run.err));
        QVERIFY2(run.out.endsWith("\nPASS\n"), qPrintable(run.out));
        QVERIFY2(run.err.contains("the register gave no number"), qPrintable(run.err));
        const QJsonObject doc = readJson(bench.file("copy.json"))["document"].toObject();
        QCOMPARE(doc["kind"].toString(), QStringLiteral("record"));
        QVERIFY(doc["number"].isNull());
        QCOMPARE(doc["missing"].toArray().size(), 1);
        QVERIFY(doc["missing"][0].toString().startsWith("register: "));
        QCOMPARE(numbered(registerDir()), QStringList());
    }

    // Without --lab, lab.json in the settings directory: beside a portable program (one in a
    // folder it can write to). Its relative register is taken from that folder.
    void theProfileInTheSettingsDirectory() {
        QTemporaryDir dir;
        const QString program = dir.filePath("zr4620d-cli");
        QVERIFY(QFile::copy(ZR_CLI_PATH, program));
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        const CliRun none = runCli(program, {"certificates"});
        QCOMPARE(none.status, 2);
        QVERIFY2(none.err.contains("no laboratory profile"), qPrintable(none.err));

        QVERIFY(writeFile(dir.filePath("lab.json"), QJsonDocument(profile_()).toJson()));
        const CliRun found = runCli(program, {"certificates"});
        QVERIFY2(found.status == 0, qPrintable(found.err));
        QVERIFY2(found.err.contains("no certificates in the register " + dir.filePath("register")),
                 qPrintable(found.err));

        // A broken one is refused by its path, before a calibration sends anything.
        QVERIFY(writeFile(dir.filePath("lab.json"), "{}"));
        PtyPeer peer;
        QVERIFY(peer.isValid());
        const CliRun refused = runCli(
            program, {"--port", peer.slavePath(), "calibrate", "--intensities", "1200,2400",
                      "--volume", kVolume, "--no-prompt", "--report", dir.filePath("cal.csv")});
        QCOMPARE(refused.status, 2);
        QVERIFY2(
            refused.err.contains("--lab " + dir.filePath("lab.json") + ": laboratory: missing"),
            qPrintable(refused.err));
        QCOMPARE(peer.readAll(100).size(), 0);
        QVERIFY(!QFile::exists(dir.filePath("cal.csv")));
    }

    void refusals_data() {
        QTest::addColumn<QString>("profile"); // JSON text, or empty: as it is
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QJsonObject noApprover = profile("volume");
        QJsonObject method = noApprover["method"].toObject();
        method.remove("approved_by");
        noApprover["method"] = method;
        QJsonObject badZone = profile("volume");
        QJsonObject lab = badZone["laboratory"].toObject();
        lab["time_zone"] = "CST";
        badZone["laboratory"] = lab;
        const auto text = [](const QJsonObject& o) {
            return QString::fromUtf8(QJsonDocument(o).toJson());
        };
        QTest::newRow("nobody approves")
            << text(noApprover) << QStringList{} << "method.approved_by: missing";
        QTest::newRow("a time zone by name")
            << text(badZone) << QStringList{} << "laboratory.time_zone: an offset";
        QTest::newRow("a register that is a file")
            << "register-file" << QStringList{} << "register.dir: ";
        QTest::newRow("a profile that is no JSON") << "[laboratory]" << QStringList{} << "not JSON";
        QTest::newRow("a water temperature of 50 °C")
            << "" << QStringList{"--water-temperature", "50"} << "a water temperature is 0 to 40";
        QTest::newRow("a rule of another name")
            << "" << QStringList{"--decision", "strict"} << "strict: simple or guarded";
        QTest::newRow("an unknown funnel by --diameter")
            << "" << QStringList{"--diameter", "150"} << "not a known funnel";
        QTest::newRow("an empty serial") << "" << QStringList{"--serial", ""} << "an empty value";
        QTest::newRow("guarded without a profile")
            << "none" << QStringList{"--decision", "guarded"} << "--decision guarded";
        QTest::newRow("a profile that is not there")
            << "missing" << QStringList{} << "cannot be read";
    }
    void refusals() {
        QFETCH(QString, profile);
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QTemporaryDir dir;
        const QString labPath = dir.filePath("lab.json");
        QStringList lab{"--lab", labPath};
        if (profile == "none")
            lab.clear();
        else if (profile == "register-file")
            QVERIFY(writeFile(labPath, QJsonDocument(this->profile_()).toJson()) &&
                    writeFile(dir.filePath("register"), "not a folder"));
        else if (profile != "missing")
            QVERIFY(writeFile(labPath, profile.isEmpty() ? QJsonDocument(this->profile_()).toJson()
                                                         : profile.toUtf8()));
        const QString report = dir.filePath("report.csv");
        const CliRun run = runCli(
            ZR_CLI_PATH, QStringList{"--port", peer.slavePath(), "calibrate", "--intensities",
                                     "1200,2400", "--volume", kVolume, "--no-prompt", "--report",
                                     report, "--certificate-data", dir.filePath("cal.json")} +
                             lab + args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QCOMPARE(peer.readAll(100).size(), 0);
        QVERIFY(!QFile::exists(report));
        QVERIFY(!QFile::exists(dir.filePath("cal.json")));
        if (profile != "register-file")
            QVERIFY(!QFile::exists(dir.filePath("register")));
    }

private:
    // The whole profile by volume, for the cases whose column named "profile" hides it.
    static QJsonObject profile_() { return profile("volume"); }
};

QTEST_GUILESS_MAIN(TstCliRegister)
#include "tst_cli_register.moc"
