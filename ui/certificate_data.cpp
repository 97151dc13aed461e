#include "ui/certificate_data.h"

#include "core/production/intensity_calibration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// How far the file's curve may lie from the one fitted again to its rounded errors, in
// percentage points at a measured intensity: the errors are kept to 0.001 %.
constexpr double kCurveTolerancePercent = 0.01;

QString figure(double value) {
    const QString text = QString::number(value, 'f', 3);
    return value >= 0 ? QLatin1Char('+') + text : text;
}
bool finite(const QJsonValue& v) {
    return v.isDouble() && std::isfinite(v.toDouble());
}
} // namespace

double CertificateCurve::errorAt(double intensity) const {
    return (c * std::pow(intensity, b) - 1.0) * 100.0;
}

double CertificateData::lowestIntensity() const {
    double low = points.isEmpty() ? 1 : points.front().intensity;
    for (const CertificatePoint& p : points)
        low = std::min(low, p.intensity);
    return low;
}

double CertificateData::highestIntensity() const {
    double high = points.isEmpty() ? 1 : points.front().intensity;
    for (const CertificatePoint& p : points)
        high = std::max(high, p.intensity);
    return high;
}

std::optional<CertificateData> readCertificateData(const QByteArray& bytes, QString& problem) {
    const auto refuse = [&problem](const QString& why) {
        problem = why;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("not JSON"));
    const QJsonObject o = doc.object();
    if (o[QStringLiteral("format")].toString() != QStringLiteral("zr4620d-calibration"))
        return refuse(
            QStringLiteral("not calibration data (no \"format\": \"zr4620d-calibration\")"));
    if (o[QStringLiteral("version")].toInt() != 1)
        return refuse(QStringLiteral("calibration data of another version"));
    CertificateData d;
    d.time = o[QStringLiteral("time")].toString();
    d.station = o[QStringLiteral("station")].toString();
    d.operatorName = o[QStringLiteral("operator")].toString();
    d.verdict = o[QStringLiteral("verdict")].toString();
    d.complete = o[QStringLiteral("complete")].toBool();
    d.stopReason = o[QStringLiteral("stop_reason")].toString();
    const QJsonObject gauge = o[QStringLiteral("gauge")].toObject();
    d.port = gauge[QStringLiteral("port")].toString();
    d.address = gauge[QStringLiteral("address")].toInt();
    if (gauge[QStringLiteral("coefficient")].isDouble())
        d.coefficient = gauge[QStringLiteral("coefficient")].toInt();
    for (const char* name : {"funnel_mm", "resolution_mm", "volume_ml", "limit_pct"})
        if (!finite(o[QLatin1String(name)]) || !(o[QLatin1String(name)].toDouble() > 0))
            return refuse(QStringLiteral("%1 is not a number above 0").arg(QLatin1String(name)));
    d.funnelMm = o[QStringLiteral("funnel_mm")].toDouble();
    d.resolutionMm = o[QStringLiteral("resolution_mm")].toDouble();
    d.volumeMl = o[QStringLiteral("volume_ml")].toDouble();
    d.limitPercent = o[QStringLiteral("limit_pct")].toDouble();
    if (d.limitPercent > 100)
        return refuse(QStringLiteral("a limit of %1 %: at most 100 %").arg(d.limitPercent));
    d.intensitiesAsked = int(o[QStringLiteral("intensities_mm_min")].toArray().size());

    const QJsonArray points = o[QStringLiteral("points")].toArray();
    if (points.isEmpty())
        return refuse(QStringLiteral("no points"));
    if (std::size_t(points.size()) > kMaxCalibrationPoints)
        return refuse(QStringLiteral("%1 points: a calibration has at most %2")
                          .arg(points.size())
                          .arg(kMaxCalibrationPoints));
    std::vector<CurvePoint> figures;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QJsonObject p = points[i].toObject();
        const QString which = QStringLiteral("point %1").arg(i + 1);
        CertificatePoint point;
        if (!finite(p[QStringLiteral("intensity_mm_min")]) ||
            !(p[QStringLiteral("intensity_mm_min")].toDouble() > 0) ||
            !finite(p[QStringLiteral("error_pct")]) ||
            !(p[QStringLiteral("error_pct")].toDouble() >= -100) ||
            !p[QStringLiteral("pass")].isBool())
            return refuse(which + QStringLiteral(" without its intensity, error or result"));
        point.intensity = p[QStringLiteral("intensity_mm_min")].toDouble();
        if (finite(p[QStringLiteral("measured_intensity_mm_min")]))
            point.measuredIntensity = p[QStringLiteral("measured_intensity_mm_min")].toDouble();
        point.flow = p[QStringLiteral("flow_ml_min")].toDouble();
        point.expectedTips = p[QStringLiteral("expected_tips")].toDouble();
        point.tips = p[QStringLiteral("tips")].toInt();
        point.errorPercent = p[QStringLiteral("error_pct")].toDouble();
        point.pass = errorPasses(point.errorPercent, d.limitPercent);
        if (p[QStringLiteral("pass")].toBool() != point.pass)
            return refuse(QStringLiteral("%1 is marked %2, but its error %3 % is %4 ±%5 %")
                              .arg(which,
                                   point.pass ? QStringLiteral("FAIL") : QStringLiteral("PASS"),
                                   figure(point.errorPercent),
                                   point.pass ? QStringLiteral("within") : QStringLiteral("beyond"),
                                   QString::number(d.limitPercent)));
        d.points << point;
        figures.push_back({point.intensity, point.errorPercent});
    }
    if (d.complete && d.intensitiesAsked != d.points.size())
        return refuse(QStringLiteral("marked complete with %1 of %2 points")
                          .arg(d.points.size())
                          .arg(d.intensitiesAsked));
    if (d.intensitiesAsked < d.points.size())
        return refuse(QStringLiteral("more points than intensities asked for"));
    const QString verdict = QLatin1String(calibrationVerdict(figures, d.complete, d.limitPercent));
    if (d.verdict != verdict)
        return refuse(
            QStringLiteral("the verdict %1 disagrees with its points: %2")
                .arg(d.verdict.isEmpty() ? QStringLiteral("(none)") : d.verdict, verdict));

    const std::optional<ErrorCurve> fitted = fitErrorCurve(figures);
    const QJsonObject given = o[QStringLiteral("curve")].toObject();
    if (given.isEmpty() != !fitted)
        return refuse(fitted ? QStringLiteral("no curve, where its points fit one")
                             : QStringLiteral("a curve that its points do not fit"));
    if (fitted) {
        CertificateCurve c;
        c.alpha = fitted->alpha;
        c.beta = fitted->beta;
        c.c = fitted->c;
        c.b = fitted->b;
        for (double r : fitted->residualPercent)
            c.residuals << r;
        CertificateCurve file;
        file.c = given[QStringLiteral("c")].toDouble();
        file.b = given[QStringLiteral("b")].toDouble();
        for (const CurvePoint& p : figures)
            if (!(std::fabs(file.errorAt(p.intensityMmPerMin) - c.errorAt(p.intensityMmPerMin)) <=
                  kCurveTolerancePercent))
                return refuse(QStringLiteral("a curve that its points do not fit"));
        for (double at : curveQuoteIntensities(figures))
            c.quoted << std::pair{at, c.errorAt(at)};
        d.curve = c;
    }
    return d;
}
