// zr4620d --certificate as a program: the page read back from PNG and PDF, and the refusals.
// The data are written here by hand, in the names that zr4620d-cli calibrate writes.
#include "ui/certificate_page.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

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

struct Run {
    int status = -1;
    QString err;
};

// The program with no display and no platform named: it must go offscreen by itself.
Run tool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZR_TOOL_PATH), args);
    if (!p.waitForFinished(60000))
        return {};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError())};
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
