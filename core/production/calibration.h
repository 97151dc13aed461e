// The arithmetic of a calibration check: a known volume of water through the funnel
// against the tips the gauge counted. Pure, so that the hand computation in the README
// and the tests can be checked against it.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct Funnel {
    double diameterMm = 200.0;
    // Rain per tip, the gauge's resolution: the window's "×0.2mm".
    double resolutionMm = 0.2;
};

// The volume of water that makes one tip, in mL: the funnel's area times the resolution.
// 200 mm and 0.2 mm give 6.283 mL.
[[nodiscard]] double tipVolumeMl(const Funnel& funnel);
// Not rounded: 628.3 mL through 200 mm at 0.2 mm is 99.997 tips.
[[nodiscard]] double expectedTips(double volumeMl, const Funnel& funnel);

// One poll of the count during a run; ms since the run started.
struct CountSample {
    std::int64_t ms = 0;
    std::uint16_t count = 0;
};

// What a run of polls says: the tips counted and when the first and last of them came.
struct TipRecord {
    std::uint32_t tips = 0;
    std::optional<std::int64_t> firstTipMs;
    std::optional<std::int64_t> lastTipMs;
    // The time of every tip, in order: the poll that saw it (tips seen by one poll share
    // its time). What the steady part of a pour is measured from.
    std::vector<std::int64_t> tipMs;
    // The count went back (from, to) and the step was not a wrap: the gauge was cleared or
    // reset during the run. The tips before it stand; none after it are counted.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> stepBack;
};

// Follows the count poll by poll, step by step as every reader of the rain takes it
// (countStep: through the wrap 65534 -> 0, or a clear); a sample of 65535 (no value) is left
// out. After a step back that is no wrap the counter stops counting.
class TipCounter {
public:
    explicit TipCounter(std::uint16_t startCount) : m_last(startCount) {}
    // Returns the tips this sample added.
    std::uint32_t add(const CountSample& sample);
    [[nodiscard]] const TipRecord& record() const { return m_record; }

private:
    std::uint16_t m_last;
    TipRecord m_record;
};

struct CheckResult {
    double expectedTips = 0;
    std::uint32_t measuredTips = 0;
    double errorPercent = 0;
    // (measured tips - 1) x resolution over the time from the first tip to the last, in
    // mm/min; none with fewer than two tips or no time between them.
    std::optional<double> intensityMmPerMin;
    bool pass = false;
};

// The error as every record shows it, to 0.001 %: the figure a pass is decided on, so that a
// reader who checks "+4.000 % against ±4 %" from the record finds the same verdict.
[[nodiscard]] double shownErrorPercent(double errorPercent);
// |error| as shown within the limit.
[[nodiscard]] bool errorPasses(double errorPercent, double limitPercent);

[[nodiscard]] CheckResult evaluateCheck(double volumeMl, const Funnel& funnel,
                                        const TipRecord& record, double limitPercent);
