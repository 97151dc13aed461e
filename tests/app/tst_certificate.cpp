// zr4620d --certificate as a program: the page read back from PNG and PDF, and the refusals.
// The data are written here by hand, in the names that zr4620d-cli calibrate writes.
#include "core/production/intensity_calibration.h"
#include "ui/certificate_page.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {
// Four points, two beyond the 4 % limit, and the curve that fits them (a = 0.716755 ...).
const QByteArray kFailing = R"({
  "format": "zr4620d-calibration", "version": 1, "time": "2026-12-31T20:03:11.878+08:00",
  "complete": true, "verdict": "FAIL",
  "gauge": {"port": "COM4", "address": 1, "coefficient": 500},
  "station": "Lab 1", "operator": "张三", "funnel_mm": 200.0, "resolution_mm": 0.2,
  "volume_ml": 314.16, "limit_pct": 4.0, "intensities_mm_min": [0.5, 1, 2, 4],
  "points": [
    {"intensity_mm_min": 0.5, "measured_intensity_mm_min": 0.53, "expected_tips": 50.0,
     "tips": 53, "error_pct": 6.0, "pass": false, "flow_ml_min": 15.708, "reference_mm": 10.0},
    {"intensity_mm_min": 1, "measured_intensity_mm_min": 1.02, "expected_tips": 50.0,
     "tips": 51, "error_pct": 2.0, "pass": true, "flow_ml_min": 31.416, "reference_mm": 10.0},
    {"intensity_mm_min": 2, "measured_intensity_mm_min": 2.0, "expected_tips": 50.0,
     "tips": 50, "error_pct": 0.0, "pass": true, "flow_ml_min": 62.832, "reference_mm": 10.0},
    {"intensity_mm_min": 4, "measured_intensity_mm_min": 3.76, "expected_tips": 50.0,
     "tips": 47, "error_pct": -6.0, "pass": false, "flow_ml_min": 125.664, "reference_mm": 10.0}
  ],
  "curve": {"form": "power law", "expression": "I_ref = alpha * I_meas^beta",
            "alpha": 0.975898, "beta": 1.05804, "c": 1.023326, "b": -0.054856,
            "residuals_pct": [-0.299, -0.333, 1.485, -0.839],
            "fitted": [{"intensity_mm_min": 0.1, "error_pct": 16.11},
                       {"intensity_mm_min": 1, "error_pct": 2.333},
                       {"intensity_mm_min": 4, "error_pct": -5.161}]}
})";

// Two points: no curve.
const QByteArray kTwoPoints = R"({
  "format": "zr4620d-calibration", "version": 1, "time": "2026-12-31T20:03:11.878+08:00",
  "complete": true, "verdict": "PASS",
  "gauge": {"port": "COM4", "address": 1, "coefficient": 500},
  "station": "", "operator": "", "funnel_mm": 200.0, "resolution_mm": 0.2,
  "volume_ml": 314.16, "limit_pct": 4.0, "intensities_mm_min": [1, 2],
  "points": [
    {"intensity_mm_min": 1, "measured_intensity_mm_min": 1.02, "expected_tips": 50.0,
     "tips": 51, "error_pct": 2.0, "pass": true, "flow_ml_min": 31.416, "reference_mm": 10.0},
    {"intensity_mm_min": 2, "measured_intensity_mm_min": null, "expected_tips": 50.0,
     "tips": 49, "error_pct": -2.0, "pass": true, "flow_ml_min": 62.832, "reference_mm": 10.0}
  ],
  "curve": null, "curve_note": "fewer than three points: no fit"
})";

// Certificate data as calibrate writes it for points of these intensities and errors:
// each pass, the verdict and the curve worked out from them. edit then spoils what a test
// needs spoilt.
QByteArray madeData(const std::vector<CurvePoint>& points, double limit = 4.0,
                    const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonArray list, intensities;
    bool pass = true;
    for (const CurvePoint& p : points) {
        const bool ok = errorPasses(p.errorPercent, limit);
        pass = pass && ok;
        intensities << p.intensityMmPerMin;
        list << QJsonObject{{"intensity_mm_min", p.intensityMmPerMin},
                            {"measured_intensity_mm_min", p.intensityMmPerMin},
                            {"expected_tips", 50.0},
                            {"tips", int(std::lround(50 * (1 + p.errorPercent / 100)))},
                            {"error_pct", p.errorPercent},
                            {"pass", ok},
                            {"flow_ml_min", 31.416 * p.intensityMmPerMin},
                            {"reference_mm", 10.0}};
    }
    QJsonObject o{{"format", "zr4620d-calibration"},
                  {"version", 1},
                  {"time", "2027-01-03T17:44:04.088+00:00"},
                  {"complete", true},
                  {"verdict", pass ? "PASS" : "FAIL"},
                  {"gauge", QJsonObject{{"port", "COM4"}, {"address", 1}, {"coefficient", 500}}},
                  {"station", "Lab 1"},
                  {"operator", "校准员"},
                  {"funnel_mm", 200.0},
                  {"resolution_mm", 0.2},
                  {"volume_ml", 314.16},
                  {"limit_pct", limit},
                  {"intensities_mm_min", intensities},
                  {"points", list}};
    if (const auto curve = fitErrorCurve(points))
        o["curve"] = QJsonObject{{"form", "power law"},
                                 {"alpha", curve->alpha},
                                 {"beta", curve->beta},
                                 {"c", curve->c},
                                 {"b", curve->b}};
    else
        o["curve"] = QJsonValue::Null;
    if (edit)
        edit(o);
    return QJsonDocument(o).toJson();
}

// n points from 0.5 mm/min up, each 1.25 times the one before, errors of a gauge that passes.
std::vector<CurvePoint> manyPoints(int n) {
    std::vector<CurvePoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({0.5 * std::pow(1.25, i), 3.0 - 0.2 * i});
    return points;
}

// The laboratory's certificate of a quick run against the simulator, by hand: its four
// points, uncertainties, rule and two earlier calibrations of the same gauge.
QJsonObject labFixture() {
    QFile f(QStringLiteral(ZR_CERT_DATA "/ZR-2027-0001.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(f.fileName()));
    return QJsonDocument::fromJson(f.readAll()).object();
}
QByteArray labData(const std::function<void(QJsonObject&)>& edit = {}) {
    QJsonObject o = labFixture();
    if (edit)
        edit(o);
    return QJsonDocument(o).toJson();
}
// Edits madeData's version-1 data into the laboratory's version 2: the fixture's document,
// laboratory and history, and each point U = 1 % under simple acceptance.
void toVersion2(QJsonObject& o) {
    const QJsonObject lab = labFixture();
    for (const char* name : {"document", "laboratory", "reference", "item", "run", "decision",
                             "resolution_warning", "history", "coverage_factor"})
        o[name] = lab[name];
    o["version"] = 2;
    o["diameter_mm"] = o.value("funnel_mm");
    QJsonObject decision = o["decision"].toObject();
    decision["verdict"] = o["verdict"];
    o["decision"] = decision;
    o["resolution_warning"] = QJsonValue::Null;
    QJsonArray points = o["points"].toArray();
    for (auto&& v : points) {
        QJsonObject p = v.toObject();
        p["u_expanded_pct"] = 1.0;
        p["u_expanded_mm"] = 0.1;
        p["u_relative_pct"] = 1.0;
        p["conformity"] = p["pass"].toBool() ? "PASS" : "FAIL";
        p["budget"] = QJsonArray{};
        v = p;
    }
    o["points"] = points;
}
// The fixture's point i edited.
void editPoint(QJsonObject& o, int i, const std::function<void(QJsonObject&)>& edit) {
    QJsonArray points = o["points"].toArray();
    QJsonObject p = points[i].toObject();
    edit(p);
    points[i] = p;
    o["points"] = points;
}
void setIn(QJsonObject& o, const char* object, const char* name, const QJsonValue& value) {
    QJsonObject inner = o[object].toObject();
    inner[name] = value;
    o[object] = inner;
}
// A record: the same run without the serial and the checker.
void toRecord(QJsonObject& o) {
    setIn(o, "document", "kind", "record");
    setIn(o, "document", "number", QJsonValue::Null);
    setIn(o, "document", "missing", QJsonArray{"serial", "checked_by"});
    setIn(o, "item", "serial", QJsonValue::Null);
    setIn(o, "run", "checked_by", QJsonValue::Null);
    o["history"] = QJsonArray{};
}

struct Run {
    int status = -1;
    QString err;
    qint64 ms = 0;
};

// The program with no display and no platform named: it must go offscreen by itself.
Run tool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(ZR_TOOL_PATH), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return {-1, QStringLiteral("still running after 60 s"), clock.elapsed()};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError()), clock.elapsed()};
}

QByteArray fileStart(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(16) : QByteArray();
}

// The largest peak resident size of the children waited for so far, in MiB; -1 where the
// system does not say.
long childrenPeakMib() {
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_CHILDREN, &usage) == 0)
        return usage.ru_maxrss / 1024;
#endif
    return -1;
}

// The text layer of a PDF, page by page ("\f" between pages); empty without pdftotext.
QString pdfText(const QString& pdf, const QStringList& options = {"-layout"}) {
    QProcess text;
    text.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
               options + QStringList{pdf, "-"});
    if (!text.waitForFinished(20000))
        return {};
    return QString::fromUtf8(text.readAllStandardOutput());
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

// Pixels of the curve's colour (antialiased edges aside) inside rect.
int curvePixels(const QImage& image, const QRect& rect) {
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - kCertificateCurveColour.red()) < 12 &&
                std::abs(c.green() - kCertificateCurveColour.green()) < 12 &&
                std::abs(c.blue() - kCertificateCurveColour.blue()) < 12)
                ++n;
        }
    return n;
}
} // namespace

class TstCertificate : public QObject {
    Q_OBJECT
private slots:
    void pngIsAnA4PageWithTheCurveInThePlot_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("curve");
        QTest::newRow("four points and a curve") << kFailing << true;
        QTest::newRow("two points, no curve") << kTwoPoints << false;
    }
    void pngIsAnA4PageWithTheCurveInThePlot() {
        QFETCH(QByteArray, data);
        QFETCH(bool, curve);
        QTemporaryDir dir;
        const QString png = dir.filePath("cert.png");
        const Run run = tool({"--certificate", write(dir, "cal.json", data), "-o", png});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QImage image(png);
        QVERIFY(!image.isNull());
        // 150 dpi: 1240 x 1754 pixels, and it says it is 210 x 297 mm.
        QCOMPARE(image.size(), QSize(1240, 1754));
        QVERIFY(std::abs(image.widthMM() - 210) <= 1 && std::abs(image.heightMM() - 297) <= 1);
        // Where the plot lies, from the same drawing in this process.
        QString problem;
        const auto parsed = readCertificateData(data, problem);
        QVERIFY2(parsed, qPrintable(problem));
        QRectF plot;
        const QImage same = certificateImage(*parsed, 150, &plot);
        QVERIFY(plot.width() > 600 && plot.height() > 300);
        const int inPlot = curvePixels(image, plot.toAlignedRect().adjusted(2, 2, -2, -2));
        if (curve)
            QVERIFY2(inPlot > 500, qPrintable(QString::number(inPlot)));
        else
            QCOMPARE(inPlot, 0);
        QCOMPARE(same.size(), image.size());
    }

    void pdfTextHasTheVerdictAndEveryError() {
        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        if (pdftotext.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run = tool({"--certificate", write(dir, "cal.json", kFailing), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QProcess text;
        text.start(pdftotext, {"-layout", pdf, "-"});
        QVERIFY(text.waitForFinished(20000));
        const QString page = QString::fromUtf8(text.readAllStandardOutput());
        QVERIFY2(page.contains(QStringLiteral("总结论：不合格 FAIL")), qPrintable(page));
        // The ideographs themselves, not the Kangxi radicals that look like them (⾬ U+2FAC for
        // 雨): a search for 雨量 finds the gauge. Version-1 data have no number and no
        // laboratory: a record.
        QVERIFY2(page.contains(QStringLiteral("雨量传感器")), qPrintable(page));
        QVERIFY2(page.contains(QStringLiteral("校准记录")), qPrintable(page));
        QVERIFY2(!page.contains(QStringLiteral("校准证书")), qPrintable(page));
        for (QChar c : page)
            QVERIFY2(c.unicode() < 0x2F00 || c.unicode() > 0x2FDF,
                     qPrintable(QStringLiteral("U+%1 in the text").arg(c.unicode(), 4, 16)));
        // The curve is quoted over 0.5 to 4 mm/min only: no figure at 0.1 mm/min.
        QVERIFY2(page.contains(QStringLiteral("0.5 mm/min +6.30 %")), qPrintable(page));
        QVERIFY2(!page.contains(QStringLiteral("0.1 mm/min")), qPrintable(page));
        for (const char* error : {"+6.000", "+2.000", "+0.000", "-6.000"})
            QVERIFY2(page.contains(QLatin1String(error)), error);
        QVERIFY(page.contains(QStringLiteral("张三")));
        QProcess info;
        info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
        QVERIFY(info.waitForFinished(20000));
        const QString about = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(about.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))),
                 qPrintable(about));
        QVERIFY2(about.contains(QStringLiteral("(A4)")), qPrintable(about));
    }

    // Data that would put on paper what its figures do not say, or that is no file at all:
    // refused with status 2 at once, and nothing written.
    void hostileDataIsRefused_data() {
        QTest::addColumn<QByteArray>("data"); // "fifo", "/dev/zero", "big" for those files
        QTest::addColumn<QString>("says");
        const std::vector<CurvePoint> four{{0.5, 2}, {1, 1}, {2, 0}, {4, -3}};
        QTest::newRow("a point at +30 % marked FAIL beside the verdict PASS")
            << madeData({{0.5, 2}, {1, 30}, {2, 0}}, 4,
                        [](QJsonObject& o) { o["verdict"] = "PASS"; })
            << "the verdict PASS disagrees with its points: FAIL";
        QTest::newRow("a point at +30 % marked PASS")
            << madeData({{0.5, 2}, {1, 30}, {2, 0}}, 4,
                        [](QJsonObject& o) {
                            QJsonArray points = o["points"].toArray();
                            QJsonObject p = points[1].toObject();
                            p["pass"] = true;
                            points[1] = p;
                            o["points"] = points;
                            o["verdict"] = "PASS";
                        })
            << "point 2 is marked PASS, but its error +30.000 % is beyond ±4 %";
        QTest::newRow("a verdict FAIL of passing points")
            << madeData(four, 4, [](QJsonObject& o) { o["verdict"] = "FAIL"; })
            << "the verdict FAIL disagrees with its points: PASS";
        QTest::newRow("no points") << madeData({}, 4) << "no points";
        QTest::newRow("a negative limit")
            << madeData(four, -4) << "limit_pct is not a number above 0";
        QTest::newRow("a limit of 0") << madeData(four, 0) << "limit_pct is not a number above 0";
        QTest::newRow("a limit as text")
            << madeData(four, 4, [](QJsonObject& o) { o["limit_pct"] = "4"; })
            << "limit_pct is not a number above 0";
        QTest::newRow("101 points")
            << madeData(manyPoints(101)) << "101 points: a calibration has at most 100";
        QTest::newRow("complete with a point missing") << madeData(four, 4, [](QJsonObject& o) {
            QJsonArray asked = o["intensities_mm_min"].toArray();
            asked << 8;
            o["intensities_mm_min"] = asked;
        }) << "marked complete with 4 of 5 points";
        QTest::newRow("a curve its points do not fit") << madeData(four, 4, [](QJsonObject& o) {
            QJsonObject c = o["curve"].toObject();
            c["b"] = c["b"].toDouble() + 0.05;
            o["curve"] = c;
        }) << "a curve that its points do not fit";
        QTest::newRow("no curve where the points fit one")
            << madeData(four, 4, [](QJsonObject& o) { o["curve"] = QJsonValue::Null; })
            << "no curve, where its points fit one";
        QTest::newRow("an error of NaN")
            << madeData(four).replace("\"error_pct\": 2,", "\"error_pct\": NaN,") << "not JSON";
        QTest::newRow("v2: a certificate whose number is null")
            << labData([](QJsonObject& o) { setIn(o, "document", "number", QJsonValue::Null); })
            << "a certificate without its number";
        QTest::newRow("v2: a record with a number") << labData([](QJsonObject& o) {
            toRecord(o);
            setIn(o, "document", "number", "ZR-2027-0002");
        }) << "a record with a number";
        QTest::newRow("v2: a certificate without the serial")
            << labData([](QJsonObject& o) { setIn(o, "item", "serial", QJsonValue::Null); })
            << "a certificate without the serial";
        QTest::newRow("v2: a certificate without the customer")
            << labData([](QJsonObject& o) { setIn(o, "item", "customer", "  "); })
            << "a certificate without the serial, customer";
        QTest::newRow("v2: a certificate without a laboratory")
            << labData([](QJsonObject& o) { o["laboratory"] = QJsonValue::Null; })
            << "a certificate without its laboratory";
        QTest::newRow("v2: a certificate of an incomplete run") << labData([](QJsonObject& o) {
            o["complete"] = false;
            o["verdict"] = "INCOMPLETE";
            setIn(o, "decision", "verdict", "INCOMPLETE");
        }) << "a certificate of an incomplete run";
        // +4.000 % with U 2.48 %: within ±4 %, so PASS by simple acceptance and
        // INDETERMINATE with a guard band of U, never PASS.
        QTest::newRow("v2: guarded, +4.000 % ± 2.48 % marked PASS")
            << labData([](QJsonObject& o) { setIn(o, "decision", "rule", "guarded"); })
            << "point 1 is marked PASS, but under guarded acceptance its error +4.000 % with U "
               "2.48 % against ±4 % is INDETERMINATE";
        QTest::newRow("v2: simple, +4.000 % marked INDETERMINATE") << labData([](QJsonObject& o) {
            editPoint(o, 0, [](QJsonObject& p) { p["conformity"] = "INDETERMINATE"; });
        }) << "point 1 is marked INDETERMINATE, but under simple acceptance";
        QTest::newRow("v2: a verdict PASS over an INDETERMINATE point")
            << labData([](QJsonObject& o) {
                   setIn(o, "decision", "rule", "guarded");
                   editPoint(o, 0, [](QJsonObject& p) { p["conformity"] = "INDETERMINATE"; });
               })
            << "the verdict PASS disagrees with its points: INDETERMINATE";
        QTest::newRow("v2: decision.verdict apart from verdict")
            << labData([](QJsonObject& o) { setIn(o, "decision", "verdict", "FAIL"); })
            << "decision.verdict FAIL and verdict PASS disagree";
        QTest::newRow("v2: a point without its U") << labData([](QJsonObject& o) {
            editPoint(o, 2, [](QJsonObject& p) { p["u_expanded_pct"] = QJsonValue::Null; });
        }) << "point 3 without its u_expanded_pct";
        QTest::newRow("v2: issued before it was calibrated")
            << labData([](QJsonObject& o) { setIn(o, "document", "issue_date", "2027-01-02"); })
            << "issued on 2027-01-02, before its calibration on 2027-01-03";
        QTest::newRow("v2: a date with a time") << labData([](QJsonObject& o) {
            setIn(o, "document", "calibration_date", "2027-01-03T17:44:04");
        }) << "document.calibration_date is not a date";
        QTest::newRow("v2: diameter_mm and funnel_mm apart")
            << labData([](QJsonObject& o) { o["diameter_mm"] = 203.2; })
            << "diameter_mm and funnel_mm disagree";
        QTest::newRow("v2: history newest first") << labData([](QJsonObject& o) {
            QJsonArray h = o["history"].toArray();
            o["history"] = QJsonArray{h[1], h[0]};
        }) << "history 2 out of order";
        QTest::newRow("/dev/zero") << QByteArray("/dev/zero") << "is not a regular file";
        QTest::newRow("a FIFO nobody writes") << QByteArray("fifo") << "is not a regular file";
        QTest::newRow("2 MiB of spaces") << QByteArray("big") << "is larger than 1024 KiB";
        // Holes, so that the file costs no disk: a reader that took it whole would hold
        // 256 MiB before it looked at the size.
        QTest::newRow("a sparse file of 256 MiB") << QByteArray("sparse") << "is larger than";
    }
    void hostileDataIsRefused() {
        QFETCH(QByteArray, data);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QString path;
        if (data == "/dev/zero") {
#ifndef Q_OS_UNIX
            QSKIP("no /dev/zero here");
#endif
            path = QString::fromLatin1(data);
        } else if (data == "fifo") {
#ifdef Q_OS_UNIX
            path = dir.filePath("cal.json");
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
            QSKIP("no FIFOs here");
#endif
        } else if (data == "big") {
            path = write(dir, "cal.json", madeData({{1, 0}}) + QByteArray(2 << 20, ' '));
        } else if (data == "sparse") {
            path = write(dir, "cal.json", madeData({{1, 0}}));
            QFile f(path);
            QVERIFY(f.resize(qint64(256) << 20));
        } else {
            path = write(dir, "cal.json", data);
        }
        const QString out = dir.filePath("cert.pdf");
        const Run run = tool({"--certificate", path, "-o", out});
        QVERIFY2(run.status == 2, qPrintable(run.err));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        QVERIFY2(run.ms < 15000, qPrintable(QString::number(run.ms)));
        QVERIFY2(childrenPeakMib() < 200, qPrintable(QString::number(childrenPeakMib())));
        QVERIFY(!QFile::exists(out));
    }

    // Figures that a real (or broken) gauge can make: drawn in bounded time and memory, with
    // an axis a reader can read (every label a number, none elided to "…").
    void extremeFiguresDrawInBoundedTime_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("labels"); // y axis labels the text layer must hold
        QTest::addColumn<QStringList>("absent"); // labels a capped axis leaves out
        QTest::newRow("errors of 1e5 to 1e7 %")
            << madeData({{0.5, 1e5}, {1, 1e6}, {2, 1e7}}) << QStringList{"1e+07"} << QStringList{};
        QTest::newRow("an intensity of 1e-300 mm/min")
            << madeData({{1e-300, 2}, {1, 1}, {2, 0}}) << QStringList{"1e-300", "1", "-4", "4"}
            << QStringList{"1e-299", "1e-10"};
        QTest::newRow("a failing gauge, -99.9 and +250 %")
            << madeData({{0.5, 250}, {1, 20}, {2, -99.9}})
            << QStringList{"-150", "-100", "0", "100", "250", "300"} << QStringList{"290", "…"};
    }
    void extremeFiguresDrawInBoundedTime() {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, absent);
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run = tool({"--certificate", write(dir, "cal.json", data), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // Some 0.1 s and 40 MiB on an idle machine; minutes and 300 MiB and more when every
        // unit of the range got a tick.
        QVERIFY2(run.ms < 15000, qPrintable(QString::number(run.ms)));
        const long peak = childrenPeakMib();
        QVERIFY2(peak < 200, qPrintable(QString::number(peak)));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const QString page = pdfText(pdf);
        QVERIFY2(!page.contains(QChar(0x2026)), qPrintable(page));
        const QStringList words = page.split(QRegularExpression(QStringLiteral("\\s+")));
        for (const QString& label : labels)
            QVERIFY2(words.contains(label), qPrintable(label + " not in\n" + page));
        for (const QString& label : absent)
            QVERIFY2(!words.contains(label), qPrintable(label + " in\n" + page));
    }

    // However many points a run makes, every row is drawn whole and none over the chart:
    // up to six on the first page, more on pages of their own.
    void everyPointHasItsRow_data() {
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("pages");
        QTest::newRow("6 points, one page") << 6 << 1;
        QTest::newRow("7 points") << 7 << 2;
        QTest::newRow("30 points") << 30 << 2;
        QTest::newRow("100 points") << 100 << 4;
    }
    void everyPointHasItsRow() {
        QFETCH(int, points);
        QFETCH(int, pages);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run = tool(
            {"--certificate", write(dir, "cal.json", madeData(manyPoints(points))), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QStringList text = pdfText(pdf).split(QChar('\f'), Qt::SkipEmptyParts);
        QCOMPARE(text.size(), pages);
        // Each row on its own line of the text: its number, its intensity ... its error.
        const QString all = text.join('\n');
        for (int i = 0; i < points; ++i) {
            const QString error = QString::number(3.0 - 0.2 * i, 'f', 3);
            const QRegularExpression row(
                QStringLiteral("^\\s*%1\\s+\\S+\\s+.*%2%3\\s")
                    .arg(i + 1)
                    .arg(error.startsWith('-') ? "" : "\\+", QRegularExpression::escape(error)),
                QRegularExpression::MultilineOption);
            QVERIFY2(all.contains(row), qPrintable(QString::number(i + 1) + "\n" + all));
        }
        for (int p = 1; p < pages; ++p)
            QVERIFY2(text[p].contains(QRegularExpression(
                         QStringLiteral("第\\s*%1\\s*页\\s*共\\s*%2\\s*页").arg(p + 1).arg(pages))),
                     qPrintable(text[p]));
        // The chart below the table, on the first page.
        QString problem;
        const auto parsed = readCertificateData(madeData(manyPoints(points)), problem);
        QVERIFY2(parsed, qPrintable(problem));
        QRectF plot;
        certificateImage(*parsed, 150, &plot);
        // 6 rows of 6 mm below a head of 10 mm that starts 83 mm down the page.
        const double tableBottomMm = pages == 1 ? 83 + 10 + 6 * points : 83;
        QVERIFY2(plot.top() / 150 * 25.4 > tableBottomMm,
                 qPrintable(QString::number(plot.top() / 150 * 25.4)));
    }

    // The curve is drawn over the measured intensities only: 300 to 2400 mm/min on an axis
    // of 100 to 10,000, so none of its colour left of 300 or right of 2400.
    void curveOnlyOverTheMeasuredRange() {
        QString problem;
        const auto data =
            readCertificateData(madeData({{300, 3}, {600, 1}, {1200, 0}, {2400, -2}}), problem);
        QVERIFY2(data, qPrintable(problem));
        QRectF plot;
        const QImage image = certificateImage(*data, 150, &plot);
        const auto xOf = [&plot](double intensity) {
            return plot.left() + plot.width() * (std::log10(intensity) - 2) / 2;
        };
        const QRect inside = plot.toAlignedRect().adjusted(2, 2, -2, -2);
        const int left = int(xOf(300)) - 4, right = int(xOf(2400)) + 4;
        QVERIFY(curvePixels(image, QRect(left, inside.top(), right - left, inside.height())) > 300);
        QCOMPARE(curvePixels(image, QRect(inside.left(), inside.top(), left - inside.left(),
                                          inside.height())),
                 0);
        QCOMPARE(
            curvePixels(image, QRect(right, inside.top(), inside.right() - right, inside.height())),
            0);
        // And quoted there only.
        QCOMPARE(data->curve->quoted.size(), 3);
        QCOMPARE(data->curve->quoted.front().first, 300.0);
        QCOMPARE(data->curve->quoted.back().first, 2400.0);
        // The middle on the log axis: the geometric mean, 848.5 mm/min.
        QVERIFY(std::fabs(data->curve->quoted[1].first - std::sqrt(300.0 * 2400.0)) < 1e-9);
    }

    // A tiny negative error is 0 as shown: +0.000, never -0.000.
    void aTinyNegativeErrorIsShownAsZero() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run =
            tool({"--certificate",
                  write(dir, "cal.json", madeData({{1, 1}, {2, -0.0004}, {4, -1}})), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QString page = pdfText(pdf);
        QVERIFY2(page.contains(QStringLiteral("+0.000")), qPrintable(page));
        QVERIFY2(!page.contains(QStringLiteral("-0.000")), qPrintable(page));
    }

    // The decision rules as ILAC-G8 states them, on the error as shown (to 0.001 %).
    void conformityUnderEachRule_data() {
        QTest::addColumn<double>("error");
        QTest::addColumn<double>("u");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<int>("expected"); // Conformity
        const int pass = int(Conformity::Pass), fail = int(Conformity::Fail),
                  indeterminate = int(Conformity::Indeterminate);
        QTest::newRow("simple: +3.9 ± 0.5 within ±4") << 3.9 << 0.5 << false << pass;
        QTest::newRow("simple: +4.0004 shows as +4.000") << 4.0004 << 0.5 << false << pass;
        QTest::newRow("simple: +4.0006 shows as +4.001") << 4.0006 << 0.0 << false << fail;
        QTest::newRow("simple: -4.5, U ignored") << -4.5 << 3.0 << false << fail;
        QTest::newRow("guarded: +1.0 ± 0") << 1.0 << 0.0 << true << pass;
        QTest::newRow("guarded: +3.0 ± 1.0, on the band's edge") << 3.0 << 1.0 << true << pass;
        QTest::newRow("guarded: +3.9 ± 0.5") << 3.9 << 0.5 << true << indeterminate;
        QTest::newRow("guarded: -4.5 ± 0.5, on the other edge")
            << -4.5 << 0.5 << true << indeterminate;
        QTest::newRow("guarded: -4.6 ± 0.5") << -4.6 << 0.5 << true << fail;
        QTest::newRow("guarded: +6.0 ± 3.0") << 6.0 << 3.0 << true << indeterminate;
    }
    void conformityUnderEachRule() {
        QFETCH(double, error);
        QFETCH(double, u);
        QFETCH(bool, guarded);
        QFETCH(int, expected);
        QCOMPARE(int(pointConformity(error, u, 4.0,
                                     guarded ? DecisionRule::Guarded : DecisionRule::Simple)),
                 expected);
    }

    // The writer decides on U before rounding it to 0.01: a point whose rounded U lies a
    // hair across the band's edge keeps what it was given; one further across is refused.
    void roundedUKeepsItsConformity_data() {
        QTest::addColumn<double>("u");
        QTest::addColumn<QString>("conformity");
        QTest::addColumn<bool>("read");
        // +2.000 % against ±4 %: U = 2 is the edge between PASS and INDETERMINATE.
        QTest::newRow("U 2.00, INDETERMINATE (2.004 before rounding)")
            << 2.0 << "INDETERMINATE" << true;
        QTest::newRow("U 2.00, PASS") << 2.0 << "PASS" << true;
        QTest::newRow("U 1.99, INDETERMINATE") << 1.99 << "INDETERMINATE" << false;
        QTest::newRow("U 2.01, PASS") << 2.01 << "PASS" << false;
    }
    void roundedUKeepsItsConformity() {
        QFETCH(double, u);
        QFETCH(QString, conformity);
        QFETCH(bool, read);
        QString problem;
        const auto data =
            readCertificateData(madeData({{300, 2}, {600, 0}, {1200, 0}}, 4,
                                         [&](QJsonObject& o) {
                                             toVersion2(o);
                                             setIn(o, "decision", "rule", "guarded");
                                             editPoint(o, 0, [&](QJsonObject& p) {
                                                 p["u_expanded_pct"] = u;
                                                 p["conformity"] = conformity;
                                             });
                                             const QString verdict =
                                                 conformity == "PASS" ? "PASS" : "INDETERMINATE";
                                             o["verdict"] = verdict;
                                             setIn(o, "decision", "verdict", verdict);
                                         }),
                                problem);
        QCOMPARE(bool(data), read);
        if (data)
            QCOMPARE(data->points.front().conformity,
                     conformity == "PASS" ? Conformity::Pass : Conformity::Indeterminate);
        else
            QVERIFY2(problem.contains("point 1 is marked " + conformity), qPrintable(problem));
    }

    // What a laboratory signs, found in the PDF's text: the number on the page with its
    // count, the laboratory, customer, gauge, method, the reference and its traceability,
    // the conditions, the dates, every point's U, the rule, the warning and the signatories.
    void certificateTextHoldsWhatALabSigns() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const QByteArray data = labData([](QJsonObject& o) { o["history"] = QJsonArray{}; });
        const Run run = tool({"--certificate", write(dir, "ZR-2027-0001.json", data), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QStringList pages = pdfText(pdf).split(QChar('\f'), Qt::SkipEmptyParts);
        QCOMPARE(pages.size(), 1);
        const QString page = pages.front();
        // One line each, so that a figure is found where it belongs.
        const QStringList lines = page.split('\n');
        const auto line = [&lines](const QString& holding) {
            const QStringList found = lines.filter(holding);
            return found.isEmpty() ? QString() : found.front();
        };
        const QString header = line(QStringLiteral("证书编号"));
        QVERIFY2(header.contains("ZR-2027-0001") &&
                     header.contains(QRegularExpression("第\\s*1\\s*页\\s*共\\s*1\\s*页")),
                 qPrintable(page));
        for (const char* text : {"校准证书",
                                 "华东水文仪器校准实验室",
                                 "CNAS L1234",
                                 "南京市江宁区水文路 8 号",
                                 "委托方：某水文站",
                                 "出厂编号 SN123",
                                 "ZR4620D",
                                 "串口 COM4",
                                 "ZR-CP-01",
                                 "burette 500 mL",
                                 "B-07",
                                 "JJG-2026-118",
                                 "相对标准不确定度 0.10 %",
                                 "溯源",
                                 "水温 20.5 °C",
                                 "校准日期：2027-01-03",
                                 "签发日期：2027-01-04",
                                 "UTC+08:00",
                                 "k = 2",
                                 "简单接受",
                                 "ILAC-G8:09/2019",
                                 "simple acceptance",
                                 "分辨率警告",
                                 "pour 314.16 mL",
                                 "总结论：合格 PASS",
                                 "校准：校准员",
                                 "核验：核验员",
                                 "批准：批准人",
                                 "（本证书结束）"})
            QVERIFY2(page.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + page)));
        QVERIFY2(!page.contains(QStringLiteral("校准记录")), qPrintable(page));
        // Each point's row: its error, U of the error, U of the rain, relative U, 合格.
        const QStringList rows[] = {{"+4.000", "2.48", "0.124", "2.39", "合格"},
                                    {"+0.000", "2.39", "0.119", "2.39", "合格"}};
        for (const QString intensity : {"300", "600", "1200", "2400"}) {
            const QRegularExpression starts(QStringLiteral("^\\s*\\d\\s+%1\\s").arg(intensity));
            const QStringList found = lines.filter(starts);
            QVERIFY2(found.size() == 1, qPrintable(intensity + "\n" + page));
            const QStringList words =
                found.front().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
            for (const QString& cell : rows[intensity == "300" ? 0 : 1])
                QVERIFY2(words.contains(cell), qPrintable(cell + " not in " + found.front()));
        }
    }

    // The first page holds up to six points; more, and the gauge's earlier calibrations, go
    // to the pages after it, each with the number and its place among the pages.
    void pagesForPointsAndHistory_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("last"); // on the last page
        const auto points = [](int n, bool history) {
            return madeData(manyPoints(n), 4, [history](QJsonObject& o) {
                toVersion2(o);
                if (!history)
                    o["history"] = QJsonArray{};
            });
        };
        QTest::newRow("four points, no history")
            << labData([](QJsonObject& o) { o["history"] = QJsonArray{}; }) << 1
            << QStringList{"+4.000"};
        // Two earlier calibrations and this one, at the four intensities: the drift of the
        // error at 300 mm/min from +1.20 through +2.10 to +4.00 %.
        QTest::newRow("four points and two earlier calibrations")
            << labData() << 2 << QStringList{"ZR-2025-0003", "2025-01-06",   "+1.20", "-1.10",
                                             "0.9276",       "ZR-2026-0007", "+2.10", "-1.60",
                                             "1.0174",       "本次",         "+4.00", "0.8812"};
        QTest::newRow("twenty points") << points(20, false) << 2 << QStringList{"+3.000", "-0.800"};
        QTest::newRow("twenty points and history")
            << points(20, true)
            << 2
            // 24 intensities in all: the four the earlier ones share, and the run's ends.
            << QStringList{"-0.800", "ZR-2026-0007", "本次", "+2.10", "+3.00"};
        QTest::newRow("100 points and history")
            << points(100, true) << 4 << QStringList{"-16.800", "ZR-2025-0003", "本次"};
    }
    void pagesForPointsAndHistory() {
        QFETCH(QByteArray, data);
        QFETCH(int, pages);
        QFETCH(QStringList, last);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run = tool({"--certificate", write(dir, "cal.json", data), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        QProcess info;
        info.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
        QVERIFY(info.waitForFinished(20000));
        const QString about = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(about.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages))),
                 qPrintable(about));
        const QStringList text = pdfText(pdf).split(QChar('\f'), Qt::SkipEmptyParts);
        QCOMPARE(text.size(), pages);
        for (int p = 0; p < pages; ++p) {
            const QStringList header = text[p].split('\n').filter(QStringLiteral("证书编号"));
            QVERIFY2(
                !header.isEmpty() && header.front().contains("ZR-2027-0001") &&
                    header.front().contains(QRegularExpression(
                        QStringLiteral("第\\s*%1\\s*页\\s*共\\s*%2\\s*页").arg(p + 1).arg(pages))),
                qPrintable(text[p]));
            QCOMPARE(text[p].contains(QStringLiteral("（本证书结束）")), p == pages - 1);
        }
        const QStringList words =
            text.back().split(QRegularExpression("[\\s（）]+"), Qt::SkipEmptyParts);
        for (const QString& word : last)
            QVERIFY2(words.contains(word), qPrintable(word + " not in\n" + text.back()));
    }

    // Every word of every page within the margins a binder needs: 25 mm on the left, 15 mm on
    // the right, 12 mm above and below, however long the laboratory's lines are.
    void everyWordInsideTheMargins_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("the register's certificate, two pages") << labData();
        QTest::newRow("a long address, six points and a long warning")
            << madeData({{300, 4}, {600, 0}, {1200, 0}, {2400, 0}, {4800, -2}, {9600, -3.6}}, 4,
                        [](QJsonObject& o) {
                            toVersion2(o);
                            setIn(o, "laboratory", "address",
                                  "江苏省南京市江宁区秣陵街道水文路 8 号水文仪器检测中心大楼三层 "
                                  "302 室（邮编 211100，电话 025-12345678，传真 025-87654321）");
                            o["resolution_warning"] = labFixture()["resolution_warning"];
                        });
    }
    void everyWordInsideTheMargins() {
        QFETCH(QByteArray, data);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run = tool({"--certificate", write(dir, "cal.json", data), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // Each word's box in points (1/72 inch), with a hair for the 300 dpi grid.
        const QString boxes = pdfText(pdf, {"-bbox"});
        const double mm = 72 / 25.4, hair = 0.5;
        const QRegularExpression word(
            QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                           "yMax=\"([\\d.]+)\">([^<]*)<"));
        int words = 0;
        for (auto m = word.globalMatch(boxes); m.hasNext(); ++words) {
            const QRegularExpressionMatch w = m.next();
            const QRectF box(QPointF(w.captured(1).toDouble(), w.captured(2).toDouble()),
                             QPointF(w.captured(3).toDouble(), w.captured(4).toDouble()));
            const QRectF inside(QPointF(25 * mm - hair, 12 * mm - hair),
                                QPointF((210 - 15) * mm + hair, (297 - 12) * mm + hair));
            QVERIFY2(inside.contains(box),
                     qPrintable(QStringLiteral("%1 at x %2 to %3 mm, y %4 to %5 mm")
                                    .arg(w.captured(5))
                                    .arg(box.left() / mm)
                                    .arg(box.right() / mm)
                                    .arg(box.top() / mm)
                                    .arg(box.bottom() / mm)));
        }
        QVERIFY2(words > 200, qPrintable(QString::number(words)));
    }

    // A record is never a certificate: titled 校准记录, unnumbered, and it says why.
    void recordSaysWhatItMisses_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("says");
        QTest::newRow("v2 without serial and checker")
            << labData(toRecord)
            << QStringList{"本记录不具备签发证书的条件，缺：出厂编号、核验员", "核验：（未填写）",
                           "总结论：合格 PASS"};
        QTest::newRow("v2, an interrupted run") << labData([](QJsonObject& o) {
            toRecord(o);
            setIn(o, "document", "missing", QJsonArray{"incomplete run"});
            o["complete"] = false;
            o["verdict"] = "INCOMPLETE";
            setIn(o, "decision", "verdict", "INCOMPLETE");
            o["intensities_mm_min"] = QJsonArray{300, 600, 1200, 2400, 4800};
        }) << QStringList{"缺：校准未完成", "未完成 INCOMPLETE（校准中断，4/5 个测量点）"};
        QTest::newRow("v2 without a laboratory, so without U") << labData([](QJsonObject& o) {
            toRecord(o);
            setIn(o, "document", "missing", QJsonArray{"lab", "serial", "checked_by"});
            o["laboratory"] = QJsonValue::Null;
            o["reference"] = QJsonValue::Null;
            for (int i = 0; i < 4; ++i)
                editPoint(o, i, [](QJsonObject& p) {
                    for (const char* name : {"u_expanded_pct", "u_expanded_mm", "u_relative_pct"})
                        p[name] = QJsonValue::Null;
                });
        })
                                                               << QStringList{"缺：实验室资料、出厂"
                                                                              "编号、核验员",
                                                                              "参考标准：（未填写，"
                                                                              "无溯源声明）",
                                                                              "+4.000 - - - 合格"};
        QTest::newRow("version 1") << kFailing
                                   << QStringList{"缺：证书编号、实验室资料、出厂编号",
                                                  "校准时间：2026-12-31T20:03:11.878+08:00"};
    }
    void recordSaysWhatItMisses() {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, says);
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const Run run = tool({"--certificate", write(dir, "cal.json", data), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        // Words one space apart, however wide the columns are laid out.
        const QString page = pdfText(pdf).replace(QRegularExpression(" +"), " ");
        for (const QString& text :
             says + QStringList{"校准记录", "记录（不编号）", "（本记录结束）"})
            QVERIFY2(page.contains(text), qPrintable(text + "\n" + page));
        for (const char* text : {"校准证书", "证书编号：", "（本证书结束）"})
            QVERIFY2(!page.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + page)));
    }

    // With a guard band of U, a point too near the limit for its U is 不确定, and so is the
    // verdict; the rule is printed with its ILAC-G8 name.
    void guardedRuleMakesIndeterminate() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath("cert.pdf");
        const QByteArray data = labData([](QJsonObject& o) {
            o["history"] = QJsonArray{};
            o["verdict"] = "INDETERMINATE";
            setIn(o, "decision", "rule", "guarded");
            setIn(o, "decision", "verdict", "INDETERMINATE");
            editPoint(o, 0, [](QJsonObject& p) { p["conformity"] = "INDETERMINATE"; });
        });
        const Run run = tool({"--certificate", write(dir, "cal.json", data), "-o", pdf});
        QVERIFY2(run.status == 0, qPrintable(run.err));
        const QString page = pdfText(pdf);
        for (const char* text : {"带保护带判定", "§4.2.3", "w = U", "总结论：不确定 INDETERMINATE"})
            QVERIFY2(page.contains(QString::fromUtf8(text)), qPrintable(text + ("\n" + page)));
        const QStringList row = page.split('\n').filter(QRegularExpression("^\\s*1\\s+300\\s"));
        QVERIFY2(row.size() == 1 && row.front().contains(QStringLiteral("不确定")),
                 qPrintable(page));
    }

    // Without -o a register's certificate (data named after the number they hold) is printed
    // beside its data; any other file is told to give -o, and nothing is written.
    void withoutOutputBesideItsRegisterData_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("pdfThere"); // a PDF of that name is there before
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("in a register")
            << "ZR-2027-0001.json" << labData() << QStringList{} << false << 0 << "";
        QTest::newRow("its PDF there already")
            << "ZR-2027-0001.json" << labData() << QStringList{} << true << 2
            << "ZR-2027-0001.pdf exists; give --force";
        QTest::newRow("its PDF there, --force")
            << "ZR-2027-0001.json" << labData() << QStringList{"--force"} << true << 0 << "";
        QTest::newRow("named otherwise")
            << "cal.json" << labData() << QStringList{} << false << 2 << "give -o FILE.pdf";
        QTest::newRow("named after another number")
            << "ZR-2027-0002.json" << labData() << QStringList{} << false << 2 << "give -o";
        QTest::newRow("a record, never numbered")
            << "ZR-2027-0001.json" << labData(toRecord) << QStringList{} << false << 2 << "give -o";
        QTest::newRow("-o without --certificate")
            << "" << QByteArray() << QStringList{"-o", "x.pdf"} << false << 2
            << "-o FILE goes with --certificate FILE.";
        QTest::newRow("--force without --certificate")
            << "" << QByteArray() << QStringList{"--force"} << false << 2
            << "--force goes with --certificate.";
    }
    void withoutOutputBesideItsRegisterData() {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, options);
        QFETCH(bool, pdfThere);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        QStringList args = options;
        if (!name.isEmpty())
            args << "--certificate" << write(dir, name, data);
        const QString pdf = dir.filePath("ZR-2027-0001.pdf");
        const QByteArray old = "an older certificate";
        if (pdfThere)
            write(dir, "ZR-2027-0001.pdf", old);
        const Run run = tool(args);
        QVERIFY2(run.status == status, qPrintable(run.err));
        QVERIFY2(run.err.contains(says), qPrintable(run.err));
        if (status == 0)
            QVERIFY(fileStart(pdf).startsWith("%PDF-"));
        else if (pdfThere)
            QCOMPARE(fileStart(pdf), old.left(16));
        // Nothing else is written beside the data.
        QStringList expected = name.isEmpty() ? QStringList{} : QStringList{name};
        if (status == 0 || pdfThere)
            expected << "ZR-2027-0001.pdf";
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
    }

    void refusals_data() {
        QTest::addColumn<QByteArray>("input"); // "-" for no file at all
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        QTest::newRow("a CSV") << QByteArray("time,command\n1,2\n") << "cert.pdf" << false << false
                               << 2 << "is not certificate data (not JSON)";
        QTest::newRow("JSON of something else")
            << QByteArray(R"({"points": []})") << "cert.pdf" << false << false << 2
            << "is not certificate data (not calibration data";
        QTest::newRow("no such file")
            << QByteArray("-") << "cert.png" << false << false << 2 << "cal.json:";
        QTest::newRow("an existing output") << kFailing << "cert.pdf" << true << false << 2
                                            << "exists; give --force to write over it";
        QTest::newRow("an existing output, --force")
            << kFailing << "cert.png" << true << true << 0 << "";
        QTest::newRow("neither pdf nor png")
            << kFailing << "cert.jpg" << false << false << 2 << "as .pdf or .png";
        QTest::newRow("upper case .PDF") << kFailing << "CERT.PDF" << false << false << 0 << "";
        QTest::newRow("a directory that is not there")
            << kFailing << "gone/cert.pdf" << false << false << 1 << "gone/cert.pdf";
    }
    void refusals() {
        QFETCH(QByteArray, input);
        QFETCH(QString, output);
        QFETCH(bool, exists);
        QFETCH(bool, force);
        QFETCH(int, status);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString data =
            input == "-" ? dir.filePath("cal.json") : write(dir, "cal.json", input);
        const QByteArray old = "an older certificate";
        const QString out = exists ? write(dir, output, old) : dir.filePath(output);
        QStringList args{"--certificate", data, "-o", out};
        if (force)
            args << "--force";
        const Run run = tool(args);
        QCOMPARE(run.status, status);
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts).filter("zr4620d:");
        if (status == 0) {
            QVERIFY2(lines.isEmpty(), qPrintable(run.err));
            if (out.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                QVERIFY(fileStart(out).startsWith("%PDF-"));
            else
                QVERIFY(!QImage(out).isNull());
            return;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(says), qPrintable(run.err));
        QFile f(out);
        if (exists) {
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), old);
        } else {
            QVERIFY(!f.exists());
        }
    }
};

QTEST_MAIN(TstCertificate)
#include "tst_certificate.moc"
