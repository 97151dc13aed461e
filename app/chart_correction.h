// The gauge's calibration curve for the chart (--chart ... --correction FILE), read from a
// calibration's certificate data: the same fields, and the same refusals, as the monitor's
// --correction (docs/monitor.md "Corrected rain"), through Qt's JSON here.
#pragma once

#include "core/rain/rain_correction.h"

#include <QByteArray>
#include <QString>

#include <variant>

// The curve, or why the data gives none (English, as curveProblem() says it).
using ChartCorrection = std::variant<CorrectionCurve, QString>;

[[nodiscard]] ChartCorrection chartCorrectionFrom(const QByteArray& json);
// path's data; a file that cannot be read, or larger than certificate data gets, is refused.
[[nodiscard]] ChartCorrection readChartCorrection(const QString& path);
