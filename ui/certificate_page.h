// The calibration certificate (or record): A4 pages drawn from the certificate's data, to a
// PDF with Qt's PDF writer or to an image. Up to six points and no earlier calibrations it is
// one page; more points, and the gauge's history, go to the pages after the first. Draws
// without a window; the chart is a Qt Charts chart in a scene of its own.
#pragma once

#include "ui/certificate_data.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>

inline constexpr double kA4WidthMm = 210.0;
inline constexpr double kA4HeightMm = 297.0;
// The fitted curve's colour, and the points'; the band of the limit is a pale green.
inline const QColor kCertificateCurveColour{0xC6, 0x28, 0x28};
inline const QColor kCertificatePointColour{0x15, 0x65, 0xC0};

// How many pages the certificate takes.
[[nodiscard]] int certificatePageCount(const CertificateData& data);
// Draws page index (0 the first) into page (device pixels, A4's shape). Returns where the
// chart's plot area came to lie on the first page, in the same pixels.
QRectF paintCertificate(QPainter& painter, const QRectF& page, const CertificateData& data,
                        int index = 0);

// The pages as one image at dpi, one below the other, its physical size set so that one page
// reads back as A4.
QImage certificateImage(const CertificateData& data, int dpi, QRectF* plotArea = nullptr);
// The pages as an A4 PDF on device; false with the reason.
bool writeCertificatePdf(QIODevice& device, const CertificateData& data, QString& problem);
