// A gauge's own calibration curve applied to its counts in the field: the rain that fell,
// not the rain the bucket counted. A tipping bucket still tips while water pours in, so it
// under-counts heavy rain and over-counts light rain; the calibration measures that as
//
//     I_ref = alpha * I_meas ^ beta      (intensities in mm/min)
//
// over the reference intensities it poured. Here each interval between two readings gets
// the correction of the intensity measured over the last minute of readings:
// - the measured intensity is the rain of the readings that end in the last kWindowMs
//   (at least the interval itself, so a poll slower than a minute uses its own interval),
//   over the time they span;
// - inside the calibrated range the curve gives the corrected intensity, and the interval's
//   rain is scaled by corrected / measured;
// - beyond the range the correction is held at the range's end and the interval flagged
//   clamped: a curve is never quoted beyond the intensities it was measured at;
// - no tip, no correction: an interval without rain stays 0.
// Steps of the count (forward, wrap, clear) follow the one rule in count_step.h.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

struct CorrectionCurve {
    double alpha = 1;
    double beta = 1;
    // The reference intensities the calibration poured, mm/min: the curve holds between them.
    double minMmPerMin = 0;
    double maxMmPerMin = 0;
    // Which calibration this is (its certificate), carried into every corrected record.
    std::string id;
};

// Why the curve cannot correct anything (English, for records and refusals); nothing when it
// can. alpha and beta must be finite and above 0, the range finite, above 0 and not empty.
[[nodiscard]] std::optional<std::string> curveProblem(const CorrectionCurve& curve);

struct CorrectedIntensity {
    double mmPerMin = 0;
    bool clamped = false; // measured beyond the range: the range end's correction was used
};

// The corrected intensity of a measured one (mm/min, above 0) under a sound curve.
[[nodiscard]] CorrectedIntensity correctIntensity(const CorrectionCurve& curve,
                                                  double measuredMmPerMin);

class RainCorrection {
public:
    static constexpr std::int64_t kWindowMs = 60'000;
    static constexpr std::uint32_t kWindowTips = 10;
    static constexpr double kMmPerCount = 0.2;

    struct Interval {
        double rawMm = 0;
        double correctedMm = 0;
        double measuredMmPerMin = 0;  // over the window; 0 without rain
        double correctedMmPerMin = 0; // 0 without rain
        bool clamped = false;
        bool cleared = false; // the gauge was cleared: only the counts since are rain
    };

    // The curve must be sound (curveProblem() says nothing).
    explicit RainCorrection(CorrectionCurve curve);

    // A count read at timeMs (ms, any epoch, not going back). The first reading is the
    // start and adds nothing; 65535 is no reading and is left out.
    Interval add(std::int64_t timeMs, std::uint16_t count);

    // The corrected rain of the last windowMs before timeMs as an intensity in mm/h, each
    // interval's rain spread evenly over the time it spans (a reading after a gap does not
    // put the whole gap's rain into the last minutes).
    [[nodiscard]] double correctedIntensityMmH(std::int64_t timeMs,
                                               std::int64_t windowMs = kIntensityWindowMs) const;
    static constexpr std::int64_t kIntensityWindowMs = 10 * 60'000;

    [[nodiscard]] double rawTotalMm() const { return m_rawTotalMm; }
    [[nodiscard]] double correctedTotalMm() const { return m_correctedTotalMm; }
    [[nodiscard]] const CorrectionCurve& curve() const { return m_curve; }

private:
    struct Step {
        std::int64_t spanMs = 0;
        std::uint32_t counts = 0;
    };

    CorrectionCurve m_curve;
    std::optional<std::uint16_t> m_lastCount;
    std::int64_t m_lastTimeMs = 0;
    // The latest intervals, newest last, as many as make up the window.
    std::deque<Step> m_window;
    struct Spread {
        std::int64_t fromMs = 0;
        std::int64_t toMs = 0;
        double correctedMm = 0;
    };
    // The corrected intervals that reach into the intensity window.
    std::deque<Spread> m_recent;
    double m_rawTotalMm = 0;
    double m_correctedTotalMm = 0;
};
