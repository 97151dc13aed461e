#include "ui/certificate_data.h"

#include "core/production/intensity_calibration.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// How far the file's curve may lie from the one fitted again to its rounded errors, in
// percentage points at a measured intensity: the errors are kept to 0.001 %.
constexpr double kCurveTolerancePercent = 0.01;
// How far a point's U may move, in percentage points, before the conformity the file gives
// it is taken as contradicted: the writer decides on its U before rounding it to two places.
constexpr double kUncertaintyRounding = 0.005 + 1e-9;
// Earlier calibrations shown on one certificate: a gauge calibrated yearly for decades.
constexpr qsizetype kMaxHistory = 50;

QString figure(double value) {
    const QString text = QString::number(value, 'f', 3);
    return value >= 0 ? QLatin1Char('+') + text : text;
}
bool finite(const QJsonValue& v) {
    return v.isDouble() && std::isfinite(v.toDouble());
}
QString key(const char* name) {
    return QString::fromLatin1(name);
}
// A text that is there and not empty.
bool given(const QJsonValue& v) {
    return v.isString() && !v.toString().trimmed().isEmpty();
}
bool plainDate(const QJsonValue& v) {
    return v.isString() && v.toString().size() == 10 &&
           QDate::fromString(v.toString(), Qt::ISODate).isValid();
}

std::optional<Conformity> conformityFrom(const QJsonValue& v) {
    for (Conformity c : {Conformity::Pass, Conformity::Fail, Conformity::Indeterminate})
        if (v.toString() == QLatin1String(conformityName(c)))
            return c;
    return std::nullopt;
}

// INCOMPLETE for a run that did not do every point, else the worst of its points.
QString verdictOf(const QList<CertificatePoint>& points, bool complete) {
    if (!complete)
        return QStringLiteral("INCOMPLETE");
    const auto any = [&points](Conformity c) {
        return std::any_of(points.begin(), points.end(),
                           [c](const CertificatePoint& p) { return p.conformity == c; });
    };
    return any(Conformity::Fail)            ? QStringLiteral("FAIL")
           : any(Conformity::Indeterminate) ? QStringLiteral("INDETERMINATE")
                                            : QStringLiteral("PASS");
}

// The keys of version 2 beside the points: the document, who calibrated what with what,
// the rule and the history. Empty when they hold together, else why not.
QString readVersion2(const QJsonObject& o, CertificateData& d) {
    const QJsonObject doc = o[key("document")].toObject();
    const QString kind = doc[key("kind")].toString();
    if (kind != QStringLiteral("certificate") && kind != QStringLiteral("record"))
        return QStringLiteral("document.kind is neither \"certificate\" nor \"record\"");
    d.isCertificate = kind == QStringLiteral("certificate");
    const QJsonValue number = doc[key("number")];
    if (d.isCertificate && !given(number))
        return QStringLiteral("a certificate without its number");
    if (!d.isCertificate && !number.isNull())
        return QStringLiteral("a record with a number (a record is never numbered)");
    d.number = number.toString();
    if (!doc[key("missing")].isArray())
        return QStringLiteral("document.missing is not a list");
    for (const QJsonValue& m : doc[key("missing")].toArray()) {
        if (!given(m))
            return QStringLiteral("document.missing holds something other than a name");
        d.missing << m.toString();
    }
    if (d.isCertificate && !d.missing.isEmpty())
        return QStringLiteral("a certificate that misses %1").arg(d.missing.join(", "));
    if (!d.isCertificate && d.missing.isEmpty())
        return QStringLiteral("a record that says nothing is missing");
    for (const char* name : {"calibration_date", "issue_date"})
        if (!plainDate(doc[key(name)]))
            return QStringLiteral("document.%1 is not a date (YYYY-MM-DD)").arg(key(name));
    d.calibrationDate = doc[key("calibration_date")].toString();
    d.issueDate = doc[key("issue_date")].toString();
    if (d.issueDate < d.calibrationDate)
        return QStringLiteral("issued on %1, before its calibration on %2")
            .arg(d.issueDate, d.calibrationDate);
    d.timeZone = doc[key("time_zone")].toString();
    if (!QRegularExpression(QStringLiteral("^[+-][0-9]{2}:[0-9]{2}$")).match(d.timeZone).hasMatch())
        return QStringLiteral("document.time_zone is not an offset such as +08:00");

    const QJsonValue lab = o[key("laboratory")];
    if (lab.isObject()) {
        const QJsonObject l = lab.toObject();
        for (const char* name : {"name", "address", "method", "approved_by"})
            if (!given(l[key(name)]))
                return QStringLiteral("laboratory.%1 is missing").arg(key(name));
        d.laboratory =
            CertificateLaboratory{l[key("name")].toString(), l[key("address")].toString(),
                                  l[key("accreditation")].toString(), l[key("method")].toString(),
                                  l[key("approved_by")].toString()};
    } else if (!lab.isNull()) {
        return QStringLiteral("laboratory is neither an object nor null");
    }
    const QJsonValue ref = o[key("reference")];
    if (ref.isObject()) {
        const QJsonObject r = ref.toObject();
        for (const char* name : {"name", "id", "certificate"})
            if (!given(r[key(name)]))
                return QStringLiteral("reference.%1 is missing").arg(key(name));
        const QString refKind = r[key("kind")].toString();
        if (refKind != QStringLiteral("volume") && refKind != QStringLiteral("mass"))
            return QStringLiteral("reference.kind is neither \"volume\" nor \"mass\"");
        const QJsonValue u = r[key("relative_uncertainty")];
        if (!finite(u) || !(u.toDouble() >= 0) || u.toDouble() >= 1)
            return QStringLiteral("reference.relative_uncertainty is no number from 0 to "
                                  "below 1");
        d.reference = CertificateReference{r[key("name")].toString(), r[key("id")].toString(),
                                           r[key("certificate")].toString(), refKind, u.toDouble()};
    } else if (!ref.isNull()) {
        return QStringLiteral("reference is neither an object nor null");
    }

    const QJsonObject item = o[key("item")].toObject();
    d.serial = item[key("serial")].toString();
    d.model = item[key("model")].toString();
    d.customer = item[key("customer")].toString();
    const QJsonObject run = o[key("run")].toObject();
    if (given(run[key("operator")]))
        d.operatorName = run[key("operator")].toString();
    d.checkedBy = run[key("checked_by")].toString();
    const QJsonValue water = run[key("water_temperature_c")];
    if (finite(water))
        d.waterTemperatureC = water.toDouble();
    else if (!water.isNull())
        return QStringLiteral("run.water_temperature_c is neither a number nor null");
    if (d.waterTemperatureC && (*d.waterTemperatureC < 0 || *d.waterTemperatureC > 100))
        return QStringLiteral("a water temperature of %1 °C: poured water is 0 to 100 °C")
            .arg(*d.waterTemperatureC);
    if (d.isCertificate) {
        // A certificate names who and what it is for: without them it is a record.
        if (!d.laboratory || !d.reference)
            return QStringLiteral("a certificate without its laboratory or reference");
        // The customer too: a calibration certificate names whom it was issued for, and
        // calibrate makes a record without one.
        if (d.serial.trimmed().isEmpty() || d.customer.trimmed().isEmpty() ||
            d.checkedBy.trimmed().isEmpty() || d.operatorName.trimmed().isEmpty())
            return QStringLiteral(
                "a certificate without the serial, customer, operator or checker");
        if (!d.complete)
            return QStringLiteral("a certificate of an incomplete run");
    }

    const QJsonObject decision = o[key("decision")].toObject();
    const QString rule = decision[key("rule")].toString();
    if (rule != QStringLiteral("simple") && rule != QStringLiteral("guarded"))
        return QStringLiteral("decision.rule is neither \"simple\" nor \"guarded\"");
    d.rule = rule == QStringLiteral("simple") ? DecisionRule::Simple : DecisionRule::Guarded;
    d.ruleStatement = decision[key("statement")].toString();
    if (decision[key("verdict")].toString() != d.verdict)
        return QStringLiteral("decision.verdict %1 and verdict %2 disagree")
            .arg(decision[key("verdict")].toString(), d.verdict);
    const QJsonValue warning = o[key("resolution_warning")];
    if (!warning.isNull() && !warning.isString())
        return QStringLiteral("resolution_warning is neither a sentence nor null");
    d.resolutionWarning = warning.toString();
    const QJsonValue k = o[key("coverage_factor")];
    if (!finite(k) || k.toDouble() < 1 || k.toDouble() > 4)
        return QStringLiteral("coverage_factor is no number from 1 to 4");
    d.coverageFactor = k.toDouble();

    if (!o[key("history")].isArray())
        return QStringLiteral("history is not a list");
    const QJsonArray history = o[key("history")].toArray();
    if (history.size() > kMaxHistory)
        return QStringLiteral("%1 earlier calibrations: at most %2 are shown")
            .arg(history.size())
            .arg(kMaxHistory);
    for (qsizetype i = 0; i < history.size(); ++i) {
        const QJsonObject h = history[i].toObject();
        const QString which = QStringLiteral("history %1").arg(i + 1);
        CertificateHistoryEntry e;
        if (!given(h[key("number")]) || !plainDate(h[key("calibration_date")]))
            return which + QStringLiteral(" without its number or date");
        e.number = h[key("number")].toString();
        e.calibrationDate = h[key("calibration_date")].toString();
        if (e.calibrationDate > d.calibrationDate ||
            (i > 0 && e.calibrationDate < d.history.back().calibrationDate))
            return which + QStringLiteral(" out of order (oldest first, none after this one)");
        const QJsonArray errors = h[key("errors")].toArray();
        if (errors.size() > qsizetype(kMaxCalibrationPoints))
            return which + QStringLiteral(" with more errors than a calibration has points");
        for (const QJsonValue& v : errors) {
            const QJsonObject p = v.toObject();
            if (!finite(p[key("intensity_mm_min")]) ||
                !(p[key("intensity_mm_min")].toDouble() > 0) || !finite(p[key("error_pct")]))
                return which + QStringLiteral(" with an error that is no number");
            e.errors << std::pair{p[key("intensity_mm_min")].toDouble(),
                                  p[key("error_pct")].toDouble()};
        }
        for (const char* name : {"alpha", "beta"}) {
            const QJsonValue c = h[key(name)];
            if (!c.isNull() && !finite(c))
                return which + QStringLiteral(" with %1 neither a number nor null").arg(key(name));
        }
        if (h[key("alpha")].isNull() != h[key("beta")].isNull())
            return which + QStringLiteral(" with one of alpha and beta");
        if (!h[key("alpha")].isNull()) {
            e.alpha = h[key("alpha")].toDouble();
            e.beta = h[key("beta")].toDouble();
        }
        d.history << e;
    }
    return {};
}
} // namespace

Conformity pointConformity(double errorPercent, double uPercent, double limitPercent,
                           DecisionRule rule) {
    return decide(rule, shownErrorPercent(errorPercent), uPercent, limitPercent);
}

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
    const QJsonValue version = o[QStringLiteral("version")];
    if (!version.isDouble() || (version.toDouble() != 1 && version.toDouble() != 2))
        return refuse(QStringLiteral("calibration data of another version"));
    CertificateData d;
    d.version = version.toInt();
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
    // The funnel's diameter under its newer name first; where both are given they agree.
    const char* diameter = o.contains(QStringLiteral("diameter_mm")) ? "diameter_mm" : "funnel_mm";
    for (const char* name : {diameter, "resolution_mm", "volume_ml", "limit_pct"})
        if (!finite(o[QLatin1String(name)]) || !(o[QLatin1String(name)].toDouble() > 0))
            return refuse(QStringLiteral("%1 is not a number above 0").arg(QLatin1String(name)));
    d.funnelMm = o[QLatin1String(diameter)].toDouble();
    if (o.contains(QStringLiteral("funnel_mm")) &&
        o[QStringLiteral("funnel_mm")].toDouble() != d.funnelMm)
        return refuse(QStringLiteral("diameter_mm and funnel_mm disagree"));
    d.resolutionMm = o[QStringLiteral("resolution_mm")].toDouble();
    d.volumeMl = o[QStringLiteral("volume_ml")].toDouble();
    d.limitPercent = o[QStringLiteral("limit_pct")].toDouble();
    if (d.limitPercent > 100)
        return refuse(QStringLiteral("a limit of %1 %: at most 100 %").arg(d.limitPercent));
    d.intensitiesAsked = int(o[QStringLiteral("intensities_mm_min")].toArray().size());
    if (d.version == 2) {
        const QString why = readVersion2(o, d);
        if (!why.isEmpty())
            return refuse(why);
    } else {
        // Version 1 knows no laboratory and no number: what it prints is a record.
        d.missing << QStringLiteral("number") << QStringLiteral("lab") << QStringLiteral("serial");
        if (!d.complete)
            d.missing << QStringLiteral("incomplete run");
    }

    const QJsonArray points = o[QStringLiteral("points")].toArray();
    if (points.isEmpty())
        return refuse(QStringLiteral("no points"));
    if (std::size_t(points.size()) > kMaxCalibrationPoints)
        return refuse(QStringLiteral("%1 points: a calibration has at most %2")
                          .arg(points.size())
                          .arg(kMaxCalibrationPoints));
    const QString ruleName = d.rule == DecisionRule::Simple ? QStringLiteral("simple acceptance")
                                                            : QStringLiteral("guarded acceptance");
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
        // "pass" keeps its first meaning in every version: the error within the limit.
        const bool within = errorPasses(point.errorPercent, d.limitPercent);
        if (p[QStringLiteral("pass")].toBool() != within)
            return refuse(QStringLiteral("%1 is marked %2, but its error %3 % is %4 ±%5 %")
                              .arg(which, within ? QStringLiteral("FAIL") : QStringLiteral("PASS"),
                                   figure(point.errorPercent),
                                   within ? QStringLiteral("within") : QStringLiteral("beyond"),
                                   QString::number(d.limitPercent)));
        if (d.version == 1) {
            point.conformity = within ? Conformity::Pass : Conformity::Fail;
        } else {
            // No U without a laboratory's reference (a record); a certificate has all three.
            std::optional<double>* const us[] = {&point.uErrorPercent, &point.uMm,
                                                 &point.uRelativePercent};
            int n = 0;
            for (const char* name : {"u_expanded_pct", "u_expanded_mm", "u_relative_pct"}) {
                const QJsonValue u = p[QLatin1String(name)];
                if (finite(u) && u.toDouble() >= 0)
                    *us[n] = u.toDouble();
                else if (!u.isNull() || d.isCertificate)
                    return refuse(which + QStringLiteral(" without its %1").arg(key(name)));
                ++n;
            }
            const std::optional<Conformity> stated =
                conformityFrom(p[QStringLiteral("conformity")]);
            if (!stated)
                return refuse(which + QStringLiteral(" without its conformity"));
            const double u = point.uErrorPercent.value_or(0);
            point.conformity = pointConformity(point.errorPercent, u, d.limitPercent, d.rule);
            // A U on the edge of the band, rounded to the other side, keeps its own statement.
            if (*stated != point.conformity &&
                (*stated == pointConformity(point.errorPercent, u - kUncertaintyRounding,
                                            d.limitPercent, d.rule) ||
                 *stated == pointConformity(point.errorPercent, u + kUncertaintyRounding,
                                            d.limitPercent, d.rule)))
                point.conformity = *stated;
            if (*stated != point.conformity)
                return refuse(
                    QStringLiteral("%1 is marked %2, but under %3 its error %4 % with U %5 % "
                                   "against ±%6 % is %7")
                        .arg(which, QLatin1String(conformityName(*stated)), ruleName,
                             figure(point.errorPercent), QString::number(u),
                             QString::number(d.limitPercent),
                             QLatin1String(conformityName(point.conformity))));
        }
        d.points << point;
        figures.push_back({point.intensity, point.errorPercent});
    }
    if (d.complete && d.intensitiesAsked != d.points.size())
        return refuse(QStringLiteral("marked complete with %1 of %2 points")
                          .arg(d.points.size())
                          .arg(d.intensitiesAsked));
    if (d.intensitiesAsked < d.points.size())
        return refuse(QStringLiteral("more points than intensities asked for"));
    const QString verdict = verdictOf(d.points, d.complete);
    if (d.verdict != verdict)
        return refuse(
            QStringLiteral("the verdict %1 disagrees with its points: %2")
                .arg(d.verdict.isEmpty() ? QStringLiteral("(none)") : d.verdict, verdict));

    const std::optional<ErrorCurve> fitted = fitErrorCurve(figures);
    const QJsonObject curve = o[QStringLiteral("curve")].toObject();
    if (curve.isEmpty() != !fitted)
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
        file.c = curve[QStringLiteral("c")].toDouble();
        file.b = curve[QStringLiteral("b")].toDouble();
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
