// The arithmetic of a calibration across intensities: a pour at each of several constant
// intensities, the error at each, and the gauge's error curve fitted through them. Pure, so
// that the hand tables in the tests and the docs can be checked against it.
#pragma once

#include "core/production/calibration.h"

#include <optional>
#include <span>
#include <vector>

// The funnels that calibration benches are built for, by their rim's diameter in mm:
// 100, 200 (159.6 mm), 500 and 1000 cm² orifices, the 5-inch and 8-inch gauges, and the
// 200 mm rim of this gauge. A diameter off this list is most likely a typing mistake.
inline constexpr double kKnownFunnelsMm[] = {112.8, 127.0, 159.6, 200.0, 203.2, 252.3, 356.8};
[[nodiscard]] bool isKnownFunnel(double diameterMm);

// The flow that makes intensityMmPerMin of rain through the funnel, in mL/min: the rim's area
// times the intensity. 1 mm/min through 200 mm is 31.416 mL/min.
[[nodiscard]] double referenceFlowMlPerMin(double intensityMmPerMin, const Funnel& funnel);

// The intensity the gauge's tips show over the steady part of a pour, in mm/min: the first
// tip (the bucket's first fill starts from an unknown level) and the last one (the funnel
// drains after the pour) left out. From the second tip to the last but one there are
// tips - 3 intervals; none with fewer than four tips or no time between those two.
[[nodiscard]] std::optional<double> steadyIntensity(const TipRecord& record, const Funnel& funnel);

// The most intensities one calibration takes, and so the most points its certificate holds:
// a laboratory's curve has a handful; this is far beyond any, and bounds what a reader of
// certificate data must lay out.
inline constexpr std::size_t kMaxCalibrationPoints = 100;

struct IntensityPoint {
    double intensityMmPerMin = 0; // the reference: the flow poured
    double referenceMm = 0;       // the rain that the volume is through the funnel
    double expectedTips = 0;
    std::uint32_t tips = 0;
    std::optional<double> measuredIntensityMmPerMin;
    double errorPercent = 0; // the tips against the volume's, as the single check takes it
    bool pass = false;
};

[[nodiscard]] IntensityPoint evaluatePoint(double intensityMmPerMin, double volumeMl,
                                           const Funnel& funnel, const TipRecord& record,
                                           double limitPercent);

// The error curve, in the power-law form of the correction curves fitted to tipping-bucket
// gauges in the WMO laboratory intercomparison of rainfall intensity gauges (Lanza et al.,
// 2006, WMO IOM Report No. 84) and used since for their correction (Molini et al. 2005;
// Lanza and Stagi 2008):
//
//     I_ref = alpha * I_meas ^ beta
//
// With I_meas = I_ref * (1 + e), e the relative error, the same law says
//     1 + e = c * I_ref ^ b,   c = alpha ^ (-1 / beta),   b = 1 / beta - 1,
// a straight line ln(1 + e) = ln c + b ln I_ref. The fit is the least-squares line through
// the points in those logarithms, against the reference intensity (known exactly; the error
// carries the noise). The form covers a gauge that over-reads at low intensity and
// under-reads at high with one sign change, as tipping buckets do.
struct ErrorCurve {
    double alpha = 1; // of I_ref = alpha * I_meas^beta
    double beta = 1;
    double c = 1; // of 1 + e = c * I_ref^b
    double b = 0;
    // Each point's error less the curve's at its intensity, in percentage points.
    std::vector<double> residualPercent;
};

struct CurvePoint {
    double intensityMmPerMin = 0;
    double errorPercent = 0;
};

inline constexpr std::size_t kMinCurvePoints = 3;
// None with fewer than kMinCurvePoints points (two points fit any two-coefficient curve
// exactly and say nothing of its shape), with two points at the same intensity only, or with
// an error of -100 % or below (no tip at all: no logarithm).
[[nodiscard]] std::optional<ErrorCurve> fitErrorCurve(std::span<const CurvePoint> points);
// The curve's error at an intensity, in %.
[[nodiscard]] double curveErrorPercent(const ErrorCurve& curve, double intensityMmPerMin);
// Where a curve's error is quoted: only inside the measured range, at its ends and its
// geometric middle (on the log axis the curve is drawn on). Empty without points.
[[nodiscard]] std::vector<double> curveQuoteIntensities(std::span<const CurvePoint> points);

// What a calibration's verdict is from its figures alone: "INCOMPLETE" for a run that did not
// do every point, else "FAIL" when one point's error is beyond the limit, else "PASS".
[[nodiscard]] const char* calibrationVerdict(std::span<const CurvePoint> points, bool complete,
                                             double limitPercent);
