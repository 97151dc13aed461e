#include "app/chart_correction.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {
constexpr qint64 kMostBytes = 1 << 20;
const QString kFormat = QStringLiteral("zr4620d-calibration");
} // namespace

ChartCorrection chartCorrectionFrom(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QStringLiteral("not JSON");
    const QJsonObject j = document.object();
    if (j.value(QStringLiteral("format")).toString() != kFormat)
        return QStringLiteral("not a calibration's certificate data");
    // A run cut short certifies nothing.
    if (!j.value(QStringLiteral("complete")).toBool(false))
        return QStringLiteral("the calibration was not completed");
    const QJsonValue c = j.value(QStringLiteral("curve"));
    if (!c.isObject())
        return QStringLiteral("the calibration has no curve");
    const QJsonValue alpha = c.toObject().value(QStringLiteral("alpha"));
    const QJsonValue beta = c.toObject().value(QStringLiteral("beta"));
    if (!alpha.isDouble() || !beta.isDouble())
        return QStringLiteral("the curve has no alpha and beta");
    CorrectionCurve curve;
    curve.alpha = alpha.toDouble();
    curve.beta = beta.toDouble();
    const QJsonArray points = j.value(QStringLiteral("points")).toArray();
    if (points.isEmpty())
        return QStringLiteral("the calibration has no points");
    bool first = true;
    for (const QJsonValue& p : points) {
        const QJsonValue at = p.toObject().value(QStringLiteral("intensity_mm_min"));
        if (!at.isDouble())
            return QStringLiteral("a point has no intensity");
        const double mmPerMin = at.toDouble();
        curve.minMmPerMin = first ? mmPerMin : std::min(curve.minMmPerMin, mmPerMin);
        curve.maxMmPerMin = first ? mmPerMin : std::max(curve.maxMmPerMin, mmPerMin);
        first = false;
    }
    // The certificate's number where there is one; else the run's start and the gauge.
    const QJsonValue certificate = j.value(QStringLiteral("certificate"));
    if (certificate.isString()) {
        curve.id = certificate.toString().toStdString();
    } else {
        curve.id = j.value(QStringLiteral("time")).toString().toStdString();
        const QJsonValue address =
            j.value(QStringLiteral("gauge")).toObject().value(QStringLiteral("address"));
        if (address.isDouble() && address.toDouble() == double(address.toInteger()))
            curve.id += " address " + std::to_string(address.toInteger());
    }
    if (const auto problem = curveProblem(curve))
        return QString::fromStdString(*problem);
    return curve;
}

ChartCorrection readChartCorrection(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    const QByteArray data = file.read(kMostBytes + 1);
    if (data.size() > kMostBytes)
        return QStringLiteral("too large for certificate data");
    return chartCorrectionFrom(data);
}
