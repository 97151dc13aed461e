// The laboratory profile: a whole one read, and each field a certificate needs refused by
// name when it is missing or wrong.
#include "cli/output/lab_profile.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {
nlohmann::json whole() {
    return nlohmann::json::parse(R"({
      "laboratory": {"name": "北方水文仪器检定站", "address": "1 River Road, Harbin",
                     "accreditation": "CNAS L0000"},
      "reference": {"name": "burette 500 mL", "id": "BUR-07", "certificate": "NIM-2026-1187",
                    "kind": "volume", "relative_uncertainty": 0.002},
      "method": {"reference": "WMO laboratory intercomparison method, in-house SOP-12",
                 "funnel_tolerance_mm": 0.2, "approved_by": "技术负责人"},
      "register": {"dir": "/var/lib/zr4620d/register", "prefix": "ZR-"}
    })");
}
} // namespace

class TstLabProfile : public QObject {
    Q_OBJECT

private slots:
    void aWholeProfile();
    void refusals_data();
    void refusals();
};

void TstLabProfile::aWholeProfile() {
    const auto read = labProfileFrom(whole().dump());
    QVERIFY2(std::holds_alternative<LabProfile>(read),
             std::get_if<std::string>(&read) ? std::get<std::string>(read).c_str() : "");
    const LabProfile& p = std::get<LabProfile>(read);
    QCOMPARE(QString::fromStdString(p.name), QString("北方水文仪器检定站"));
    QCOMPARE(QString::fromStdString(*p.accreditation), QString("CNAS L0000"));
    QCOMPARE(p.means.referenceRelativeU, 0.002);
    QCOMPARE(p.means.funnelToleranceMm, 0.2);
    QVERIFY(p.means.reference == MeasurementMeans::Reference::Volume);
    QCOMPARE(QString::fromStdString(p.registerDir), QString("/var/lib/zr4620d/register"));
    QCOMPARE(QString::fromStdString(p.numberPrefix), QString("ZR-"));
    QVERIFY(p.timeZone.empty());

    nlohmann::json unaccredited = whole();
    unaccredited["laboratory"].erase("accreditation");
    unaccredited["register"].erase("prefix");
    const auto plain = labProfileFrom(unaccredited.dump());
    QVERIFY(std::holds_alternative<LabProfile>(plain));
    QVERIFY(!std::get<LabProfile>(plain).accreditation);
}

void TstLabProfile::refusals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    auto without = [](const char* section, const char* key) {
        nlohmann::json j = whole();
        if (key)
            j[section].erase(key);
        else
            j.erase(section);
        return QString::fromStdString(j.dump());
    };
    auto with = [](const char* section, const char* key, const nlohmann::json& v) {
        nlohmann::json j = whole();
        j[section][key] = v;
        return QString::fromStdString(j.dump());
    };
    QTest::newRow("not JSON") << "laboratory = x"
                              << "not JSON";
    QTest::newRow("no laboratory") << without("laboratory", nullptr) << "laboratory: missing";
    QTest::newRow("no laboratory name")
        << without("laboratory", "name") << "laboratory.name: missing";
    QTest::newRow("a blank name") << with("laboratory", "name", "  ") << "laboratory.name: empty";
    QTest::newRow("an address as a number")
        << with("laboratory", "address", 12) << "laboratory.address: not text";
    QTest::newRow("no reference certificate (no traceability)")
        << without("reference", "certificate") << "reference.certificate: missing";
    QTest::newRow("a reference of another kind")
        << with("reference", "kind", "pump") << "reference.kind: \"volume\" or \"mass\"";
    QTest::newRow("an uncertainty as a percentage")
        << with("reference", "relative_uncertainty", 0.2)
        << "reference.relative_uncertainty: a number from 0 to 0.1";
    QTest::newRow("an uncertainty as text")
        << with("reference", "relative_uncertainty", "0.002")
        << "reference.relative_uncertainty: a number from 0 to 0.1";
    QTest::newRow("no method") << without("method", nullptr) << "method: missing";
    QTest::newRow("no funnel tolerance")
        << without("method", "funnel_tolerance_mm") << "method.funnel_tolerance_mm: missing";
    QTest::newRow("by weighing without the thermometer's uncertainty")
        << with("reference", "kind", "mass") << "method.temperature_uncertainty_c: missing";
    QTest::newRow("nobody approves")
        << without("method", "approved_by") << "method.approved_by: missing";
    QTest::newRow("a time zone by its name")
        << with("laboratory", "time_zone", "Asia/Shanghai")
        << "laboratory.time_zone: an offset such as \"+08:00\"";
    QTest::newRow("a time zone beyond +14:00")
        << with("laboratory", "time_zone", "+15:00")
        << "laboratory.time_zone: an offset such as \"+08:00\"";
    QTest::newRow("no register") << without("register", nullptr) << "register: missing";
    QTest::newRow("no register directory") << without("register", "dir") << "register.dir: missing";
}

void TstLabProfile::refusals() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const auto read = labProfileFrom(text.toStdString());
    QVERIFY(std::holds_alternative<std::string>(read));
    QCOMPARE(QString::fromStdString(std::get<std::string>(read)), reason);
}

QTEST_APPLESS_MAIN(TstLabProfile)
#include "tst_lab_profile.moc"
