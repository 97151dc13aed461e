// The certificate's data as zr4620d-cli calibrate writes it, read back for printing. What is
// drawn is what the figures say: each point's conformity, the verdict and the curve are worked
// out again from the errors, their uncertainties, the limit and the decision rule, and data
// that says otherwise is refused. Version 1 (no number, no laboratory, no uncertainty) is
// read too, and is always a record.
#pragma once

#include "core/production/decision_rule.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The statement for an error against ±limit with expanded uncertainty u (both in percentage
// points) under the rule, the error taken as every record shows it (to 0.001 %).
[[nodiscard]] Conformity pointConformity(double errorPercent, double uPercent, double limitPercent,
                                         DecisionRule rule);

struct CertificatePoint {
    double intensity = 0; // mm/min, the reference
    std::optional<double> measuredIntensity;
    double flow = 0; // mL/min
    double expectedTips = 0;
    int tips = 0;
    double errorPercent = 0;
    // Expanded uncertainties (k of the data): of the error in percentage points, of the
    // counted rain in mm and relative to it in %. None in version 1.
    std::optional<double> uErrorPercent, uMm, uRelativePercent;
    Conformity conformity = Conformity::Fail; // from the error, U, the limit and the rule
};

// Fitted again from the points, never taken from the file.
struct CertificateCurve {
    double alpha = 1, beta = 1; // I_ref = alpha * I_meas^beta
    double c = 1, b = 0;        // 1 + e = c * I^b
    QList<double> residuals;
    // Where the curve's error is quoted, inside the measured range: intensity, error %.
    QList<std::pair<double, double>> quoted;
    // The curve's error at an intensity, in %.
    double errorAt(double intensity) const;
};

struct CertificateLaboratory {
    QString name, address, accreditation, method, approvedBy; // accreditation may be empty
};

struct CertificateReference {
    QString name, id, certificate, kind; // kind: "volume" or "mass"
    double relativeUncertainty = 0;      // relative standard uncertainty, 0.001 for 0.1 %
};

// An earlier calibration of the same gauge in the register.
struct CertificateHistoryEntry {
    QString number, calibrationDate;
    QList<std::pair<double, double>> errors; // intensity mm/min, error %
    std::optional<double> alpha, beta;
};

struct CertificateData {
    int version = 1;
    // A certificate carries a number; a record never does, and says what it misses.
    bool isCertificate = false;
    QString number;
    QStringList missing;
    QString calibrationDate, issueDate, timeZone; // plain dates, and the offset they are in
    std::optional<CertificateLaboratory> laboratory;
    std::optional<CertificateReference> reference;
    QString serial, model, customer, checkedBy;
    std::optional<double> waterTemperatureC;
    DecisionRule rule = DecisionRule::Simple;
    QString ruleStatement;     // the writer's English statement of the rule
    QString resolutionWarning; // empty when the tips resolve the limit well enough
    QList<CertificateHistoryEntry> history;
    double coverageFactor = 2;

    QString time, station, operatorName, port, verdict;
    int address = 0;
    std::optional<int> coefficient;
    double funnelMm = 200, resolutionMm = 0.2, volumeMl = 0, limitPercent = 4;
    int intensitiesAsked = 0;
    bool complete = false;
    QString stopReason; // why an incomplete run stopped, when it was not interrupted
    QList<CertificatePoint> points;
    std::optional<CertificateCurve> curve;
    // The measured range: the lowest and the highest reference intensity.
    double lowestIntensity() const;
    double highestIntensity() const;
};

// The data, or nothing with the reason in problem ("no points", "point 2 is marked PASS but
// its error +6.000 % is beyond ±4 %").
[[nodiscard]] std::optional<CertificateData> readCertificateData(const QByteArray& bytes,
                                                                 QString& problem);
