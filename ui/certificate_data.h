// The certificate's data as zr4620d-cli calibrate writes it, read back for printing. What is
// drawn is what the figures say: each point's pass, the verdict and the curve are worked out
// again from the errors and the limit, and data that says otherwise is refused.
#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct CertificatePoint {
    double intensity = 0; // mm/min, the reference
    std::optional<double> measuredIntensity;
    double flow = 0; // mL/min
    double expectedTips = 0;
    int tips = 0;
    double errorPercent = 0;
    bool pass = false; // from the error and the limit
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

struct CertificateData {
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
