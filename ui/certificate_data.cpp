#include "ui/certificate_data.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

double CertificateCurve::errorAt(double intensity) const {
    return (c * std::pow(intensity, b) - 1.0) * 100.0;
}

std::optional<CertificateData> readCertificateData(const QByteArray& bytes, QString& problem) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        problem = QStringLiteral("not JSON");
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    if (o[QStringLiteral("format")].toString() != QStringLiteral("zr4620d-calibration")) {
        problem = QStringLiteral("not calibration data (no \"format\": \"zr4620d-calibration\")");
        return std::nullopt;
    }
    if (o[QStringLiteral("version")].toInt() != 1) {
        problem = QStringLiteral("calibration data of another version");
        return std::nullopt;
    }
    const QJsonArray points = o[QStringLiteral("points")].toArray();
    CertificateData d;
    d.time = o[QStringLiteral("time")].toString();
    d.station = o[QStringLiteral("station")].toString();
    d.operatorName = o[QStringLiteral("operator")].toString();
    d.verdict = o[QStringLiteral("verdict")].toString();
    d.complete = o[QStringLiteral("complete")].toBool();
    const QJsonObject gauge = o[QStringLiteral("gauge")].toObject();
    d.port = gauge[QStringLiteral("port")].toString();
    d.address = gauge[QStringLiteral("address")].toInt();
    if (gauge[QStringLiteral("coefficient")].isDouble())
        d.coefficient = gauge[QStringLiteral("coefficient")].toInt();
    d.funnelMm = o[QStringLiteral("funnel_mm")].toDouble();
    d.resolutionMm = o[QStringLiteral("resolution_mm")].toDouble();
    d.volumeMl = o[QStringLiteral("volume_ml")].toDouble();
    d.limitPercent = o[QStringLiteral("limit_pct")].toDouble();
    d.intensitiesAsked = int(o[QStringLiteral("intensities_mm_min")].toArray().size());
    for (const QJsonValue& v : points) {
        const QJsonObject p = v.toObject();
        CertificatePoint point;
        point.intensity = p[QStringLiteral("intensity_mm_min")].toDouble();
        if (p[QStringLiteral("measured_intensity_mm_min")].isDouble())
            point.measuredIntensity = p[QStringLiteral("measured_intensity_mm_min")].toDouble();
        point.flow = p[QStringLiteral("flow_ml_min")].toDouble();
        point.expectedTips = p[QStringLiteral("expected_tips")].toDouble();
        point.tips = p[QStringLiteral("tips")].toInt();
        point.errorPercent = p[QStringLiteral("error_pct")].toDouble();
        point.pass = p[QStringLiteral("pass")].toBool();
        if (!(point.intensity > 0) || !p[QStringLiteral("error_pct")].isDouble()) {
            problem = QStringLiteral("a point without its intensity or error");
            return std::nullopt;
        }
        d.points << point;
    }
    if (d.verdict.isEmpty() || !(d.funnelMm > 0)) {
        problem = QStringLiteral("no verdict or funnel");
        return std::nullopt;
    }
    const QJsonObject curve = o[QStringLiteral("curve")].toObject();
    if (!curve.isEmpty()) {
        CertificateCurve c;
        c.alpha = curve[QStringLiteral("alpha")].toDouble();
        c.beta = curve[QStringLiteral("beta")].toDouble();
        c.c = curve[QStringLiteral("c")].toDouble();
        c.b = curve[QStringLiteral("b")].toDouble();
        for (const QJsonValue& r : curve[QStringLiteral("residuals_pct")].toArray())
            c.residuals << r.toDouble();
        for (const QJsonValue& f : curve[QStringLiteral("fitted")].toArray())
            c.fitted << std::pair{f.toObject()[QStringLiteral("intensity_mm_min")].toDouble(),
                                  f.toObject()[QStringLiteral("error_pct")].toDouble()};
        d.curve = c;
    }
    return d;
}
