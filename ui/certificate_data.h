// The certificate's data as zr4620d-cli calibrate writes it, read back for printing.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct CertificatePoint {
    double intensity = 0; // mm/min, the reference
    std::optional<double> measuredIntensity;
    double flow = 0; // mL/min
    double expectedTips = 0;
    int tips = 0;
    double errorPercent = 0;
    bool pass = false;
};

struct CertificateCurve {
    double alpha = 1, beta = 1; // I_ref = alpha * I_meas^beta
    double c = 1, b = 0;        // 1 + e = c * I^b
    QList<double> residuals;
    QList<std::pair<double, double>> fitted; // intensity, error %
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
    QList<CertificatePoint> points;
    std::optional<CertificateCurve> curve;
};

// The data, or nothing with the reason in problem ("not certificate data: ...").
[[nodiscard]] std::optional<CertificateData> readCertificateData(const QByteArray& bytes,
                                                                 QString& problem);
