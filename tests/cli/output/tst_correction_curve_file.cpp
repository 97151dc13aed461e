// The correction curve read back from certificate data as `calibrate` writes it, and the
// data it must refuse: each refusal is what the monitor and the chart name the file with.
#include "cli/output/calibration_record.h"
#include "cli/output/correction_curve_file.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <functional>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {
// Four points of a gauge that over-reads light rain and under-reads heavy rain.
CalibrationRecord record() {
    CalibrationRecord r;
    r.time = "2027-01-03T17:44:04.088+00:00";
    r.port = "COM4";
    r.address = 3;
    r.volumeMl = 157.08;
    r.complete = true;
    const double errors[] = {3, 1, 0, -2};
    const double at[] = {0.5, 1, 2, 4};
    for (int i = 0; i < 4; ++i) {
        IntensityPoint p;
        p.intensityMmPerMin = at[i];
        p.errorPercent = errors[i];
        p.pass = true;
        r.intensities.push_back(at[i]);
        r.points.push_back(p);
    }
    return r;
}

std::string withCurve(const std::function<void(nlohmann::ordered_json&)>& change) {
    nlohmann::ordered_json j = certificateJson(record());
    change(j);
    return j.dump();
}
} // namespace

class TstCorrectionCurveFile : public QObject {
    Q_OBJECT

private slots:
    void theWrittenCurveReadsBack();
    void refusals_data();
    void refusals();
    void filesThatAreNotData();
};

void TstCorrectionCurveFile::theWrittenCurveReadsBack() {
    const auto read = correctionCurveFrom(certificateJson(record()).dump());
    QVERIFY2(std::holds_alternative<CorrectionCurve>(read),
             std::get_if<std::string>(&read) ? std::get<std::string>(read).c_str() : "");
    const CorrectionCurve& c = std::get<CorrectionCurve>(read);
    const auto fitted = curveOf(record());
    QVERIFY(fitted);
    // The file keeps six decimals.
    QVERIFY(std::abs(c.alpha - fitted->alpha) < 1e-6);
    QVERIFY(std::abs(c.beta - fitted->beta) < 1e-6);
    QCOMPARE(c.minMmPerMin, 0.5);
    QCOMPARE(c.maxMmPerMin, 4.0);
    QCOMPARE(QString::fromStdString(c.id), QString("2027-01-03T17:44:04.088+00:00 address 3"));

    const auto numbered = correctionCurveFrom(
        withCurve([](nlohmann::ordered_json& j) { j["certificate"] = "ZR-2027-0007"; }));
    QCOMPARE(QString::fromStdString(std::get<CorrectionCurve>(numbered).id),
             QString("ZR-2027-0007"));

    // Version 2 names the certificate in its document block.
    const auto registered = correctionCurveFrom(withCurve([](nlohmann::ordered_json& j) {
        j["document"]["kind"] = "certificate";
        j["document"]["number"] = "ZR-2027-0012";
    }));
    QCOMPARE(QString::fromStdString(std::get<CorrectionCurve>(registered).id),
             QString("ZR-2027-0012"));

    // A version-1 file, as calibrate wrote it before the certificate's blocks: no document,
    // funnel_mm alone.
    const auto older = correctionCurveFrom(withCurve([](nlohmann::ordered_json& j) {
        j["version"] = 1;
        for (const char* key : {"document", "laboratory", "reference", "item", "run", "decision",
                                "resolution_warning", "history", "coverage_factor", "diameter_mm"})
            j.erase(key);
    }));
    QVERIFY2(std::holds_alternative<CorrectionCurve>(older),
             std::get_if<std::string>(&older) ? std::get<std::string>(older).c_str() : "");
    QVERIFY(std::abs(std::get<CorrectionCurve>(older).alpha - fitted->alpha) < 1e-6);
}

void TstCorrectionCurveFile::refusals_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    using J = nlohmann::ordered_json;
    QTest::newRow("garbage") << "{\"format\":"
                             << "not JSON";
    QTest::newRow("a JSON array") << "[1,2]"
                                  << "not JSON";
    QTest::newRow("another format")
        << QString::fromStdString(withCurve([](J& j) { j["format"] = "something"; }))
        << "not a calibration's certificate data";
    QTest::newRow("a version still to come")
        << QString::fromStdString(withCurve([](J& j) { j["version"] = 3; }))
        << "certificate data of a version other than 1 and 2";
    QTest::newRow("no version") << QString::fromStdString(withCurve([](J& j) {
        j.erase("version");
    })) << "certificate data of a version other than 1 and 2";
    QTest::newRow("an interrupted run")
        << QString::fromStdString(withCurve([](J& j) { j["complete"] = false; }))
        << "the calibration was not completed";
    QTest::newRow("no curve (fewer than three points)")
        << QString::fromStdString(withCurve([](J& j) { j["curve"] = nullptr; }))
        << "the calibration has no curve";
    QTest::newRow("beta as text") << QString::fromStdString(withCurve([](J& j) {
        j["curve"]["beta"] = "0.9";
    })) << "the curve has no alpha and beta";
    QTest::newRow("beta 0") << QString::fromStdString(withCurve([](J& j) {
        j["curve"]["beta"] = 0;
    })) << "beta is not a number above 0";
    QTest::newRow("beta below 0") << QString::fromStdString(withCurve([](J& j) {
        j["curve"]["beta"] = -0.5;
    })) << "beta is not a number above 0";
    QTest::newRow("no points") << QString::fromStdString(withCurve([](J& j) {
        j["points"] = J::array();
    })) << "the calibration has no points";
    QTest::newRow("every point at one intensity") << QString::fromStdString(withCurve([](J& j) {
        for (auto& p : j["points"])
            p["intensity_mm_min"] = 2;
    })) << "the calibrated range is empty";
    QTest::newRow("a point without its intensity")
        << QString::fromStdString(withCurve([](J& j) { j["points"][1].erase("intensity_mm_min"); }))
        << "a point has no intensity";
}

void TstCorrectionCurveFile::refusals() {
    QFETCH(QString, text);
    QFETCH(QString, reason);
    const auto read = correctionCurveFrom(text.toStdString());
    QVERIFY(std::holds_alternative<std::string>(read));
    QCOMPARE(QString::fromStdString(std::get<std::string>(read)), reason);
}

void TstCorrectionCurveFile::filesThatAreNotData() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string base = dir.path().toStdString();
    auto reason = [](const std::string& path) {
        const auto read = readCorrectionCurve(path);
        return std::holds_alternative<std::string>(read)
                   ? QString::fromStdString(std::get<std::string>(read))
                   : QString("read");
    };
    {
        std::ofstream(base + "/cal.json") << certificateJson(record()).dump();
        std::ofstream big(base + "/big.json");
        big << std::string(kMaxCertificateDataBytes + 10, ' ');
    }
    QCOMPARE(reason(base + "/cal.json"), QString("read"));
    QCOMPARE(reason(base + "/missing.json"), QString("cannot be read"));
    QCOMPARE(reason(base), QString("not a regular file"));
    QCOMPARE(reason(base + "/big.json"), QString("too large for certificate data"));
#ifndef _WIN32
    // A FIFO nobody writes would block the read for ever.
    QCOMPARE(::mkfifo((base + "/fifo").c_str(), 0600), 0);
    QCOMPARE(reason(base + "/fifo"), QString("not a regular file"));
    QCOMPARE(reason("/dev/zero"), QString("not a regular file"));
#endif
}

QTEST_APPLESS_MAIN(TstCorrectionCurveFile)
#include "tst_correction_curve_file.moc"
