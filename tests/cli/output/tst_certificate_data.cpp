// Certificate data version 2 from a calibration's record: what keeps it from being a
// certificate, each point's U and conformity under the rule, and the blocks a reader takes
// as null where nothing is known.
#include "cli/output/calibration_record.h"

#include <QTest>

namespace {
LabProfile lab(MeasurementMeans::Reference kind) {
    LabProfile p;
    p.name = "北方水文仪器检定站";
    p.address = "1 River Road";
    p.reference = {"balance 2 kg", "BAL-02", "NIM-2026-1187"};
    p.means.reference = kind;
    p.means.referenceRelativeU = 0.002;
    p.means.funnelToleranceMm = 0.2;
    p.means.temperatureU = 0.2;
    p.method = "SOP-12";
    p.approvedBy = "张工";
    p.registerDir = "/tmp/register";
    p.numberPrefix = "ZR-";
    return p;
}

// Three points of 50 tips expected (314.16 mL through 200 mm), with these counts.
CalibrationRecord whole(std::initializer_list<std::uint32_t> tips = {51, 50, 49}) {
    CalibrationRecord r;
    r.time = "2027-01-03T23:30:00.000+00:00";
    r.lab = lab(MeasurementMeans::Reference::Volume);
    r.serial = "SN-7";
    r.customer = "省水文局";
    r.operatorName = "王工";
    r.checkedBy = "李工";
    r.volumeMl = 314.16;
    r.limitPercent = 4;
    r.complete = true;
    double at = 600;
    for (std::uint32_t n : tips) {
        TipRecord t;
        t.tips = n;
        r.points.push_back(evaluatePoint(at, r.volumeMl, r.funnel, t, r.limitPercent));
        r.intensities.push_back(at);
        at *= 2;
    }
    return r;
}

QStringList listOf(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v)
        out << QString::fromStdString(s);
    return out;
}
} // namespace

class TstCertificateData : public QObject {
    Q_OBJECT

private slots:
    void whatACertificateLacks_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("missing");
        QTest::newRow("everything given") << "" << QStringList{};
        QTest::newRow("no profile") << "no lab" << QStringList{"lab"};
        QTest::newRow("a blank serial") << "blank serial" << QStringList{"serial"};
        QTest::newRow("nobody checked, no customer")
            << "no checker, no customer" << QStringList{"customer", "checked_by"};
        QTest::newRow("by mass without the water's temperature")
            << "mass" << QStringList{"water_temperature"};
        QTest::newRow("by mass at 20.5 °C") << "mass at 20.5" << QStringList{};
        QTest::newRow("cut short") << "incomplete" << QStringList{"incomplete run"};
    }
    void whatACertificateLacks() {
        QFETCH(QString, change);
        QFETCH(QStringList, missing);
        CalibrationRecord r = whole();
        if (change == "no lab")
            r.lab.reset();
        if (change == "blank serial")
            r.serial = "  ";
        if (change == "no checker, no customer")
            r.checkedBy.clear(), r.customer.clear();
        if (change.startsWith("mass"))
            r.lab = lab(MeasurementMeans::Reference::Mass);
        if (change == "mass at 20.5")
            r.waterTemperatureC = 20.5;
        if (change == "incomplete")
            r.complete = false;
        QCOMPARE(listOf(missingForCertificate(r)), missing);
        // Given a number, only a record with nothing missing becomes a certificate.
        r.number = "ZR-2027-0001";
        const auto j = certificateJson(r);
        QCOMPARE(QString::fromStdString(j["document"]["kind"].get<std::string>()),
                 QString(missing.isEmpty() ? "certificate" : "record"));
        QCOMPARE(j["document"]["number"].is_null(), !missing.isEmpty());
    }

    // 51, 52, 53 and 54 tips of 50: +2, +4, +6 and +8 %, U about 1.27 percentage points.
    void conformityUnderTheRules_data() {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QStringList>("each");
        QTest::addColumn<QString>("verdict");
        QTest::newRow("simple") << false << QStringList{"PASS", "PASS", "FAIL", "FAIL"} << "FAIL";
        QTest::newRow("guarded") << true << QStringList{"PASS", "INDETERMINATE", "FAIL", "FAIL"}
                                 << "FAIL";
    }
    void conformityUnderTheRules() {
        QFETCH(bool, guarded);
        QFETCH(QStringList, each);
        QFETCH(QString, verdict);
        CalibrationRecord r = whole({51, 52, 53, 54});
        r.rule = guarded ? DecisionRule::Guarded : DecisionRule::Simple;
        const auto j = certificateJson(r);
        QStringList got;
        for (const auto& p : j["points"]) {
            got << QString::fromStdString(p["conformity"].get<std::string>());
            // The rule again from the figures the data give, as a reader works it.
            const double e = p["error_pct"].get<double>(), u = p["u_expanded_pct"].get<double>();
            QCOMPARE(QString(conformityName(decide(r.rule, e, u, 4))), got.last());
        }
        QCOMPARE(got, each);
        QCOMPARE(QString::fromStdString(j["verdict"].get<std::string>()), verdict);
        QVERIFY(j["decision"]["verdict"] == j["verdict"]);
        QCOMPARE(QString::fromStdString(j["decision"]["rule"].get<std::string>()),
                 QString(guarded ? "guarded" : "simple"));
        // Only the first two points pass: PASS and INDETERMINATE make INDETERMINATE.
        CalibrationRecord close = whole({51, 52, 50});
        close.rule = r.rule;
        QCOMPARE(QString::fromStdString(verdictOf(close)),
                 QString(guarded ? "INDETERMINATE" : "PASS"));
    }

    void withoutAProfile() {
        CalibrationRecord r = whole();
        r.lab.reset();
        r.serial.clear();
        const auto j = certificateJson(r);
        QVERIFY(j["laboratory"].is_null());
        QVERIFY(j["reference"].is_null());
        QVERIFY(j["item"]["serial"].is_null());
        QCOMPARE(QString::fromStdString(j["item"]["model"].get<std::string>()), QString("ZR4620D"));
        for (const auto& p : j["points"]) {
            QVERIFY(p["u_expanded_pct"].is_null());
            QVERIFY(p["budget"].empty());
            QVERIFY(p.contains("conformity"));
        }
        QCOMPARE(j["version"].get<int>(), 2);
        QCOMPARE(j["coverage_factor"].dump(), std::string("2"));
        QVERIFY(j["diameter_mm"] == j["funnel_mm"]);
        QVERIFY(j["history"].is_array() && j["history"].empty());
        // The machine's offset when the profile gives none: the run's own.
        QCOMPARE(QString::fromStdString(j["document"]["time_zone"].get<std::string>()),
                 QString("+00:00"));
        QCOMPARE(QString::fromStdString(j["document"]["calibration_date"].get<std::string>()),
                 QString("2027-01-03"));
    }

    // One tip of 25 is 4 %, all of the limit; one of 50 is 2 % less a hair, just under half.
    void theResolutionWarning() {
        CalibrationRecord coarse = whole();
        coarse.volumeMl = 157.08;
        const auto warning = resolutionWarning(coarse);
        QVERIFY(warning);
        QVERIFY2(warning->find("628.32 mL or more") != std::string::npos, warning->c_str());
        QVERIFY(!resolutionWarning(whole()));
        coarse.timeZone = "+08:00";
        const auto j = certificateJson(coarse);
        QCOMPARE(QString::fromStdString(j["resolution_warning"].get<std::string>()),
                 QString::fromStdString(*warning));
        QCOMPARE(QString::fromStdString(j["document"]["calibration_date"].get<std::string>()),
                 QString("2027-01-04"));
    }
};

QTEST_APPLESS_MAIN(TstCertificateData)
#include "tst_certificate_data.moc"
