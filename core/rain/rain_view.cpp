#include "core/rain/rain_view.h"

#include <algorithm>

namespace {

// Where a column of the level reaches its lowest and highest: the level only rises
// between clears, so the candidates are the column's ends and both sides of each clear.
RainSeries::Extremes levelExtremes(const RainSeries& s, std::size_t p, std::size_t q) {
    RainSeries::Extremes out{p, q - 1};
    if (!s.clearIn(p, q - 1))
        return out;
    std::uint32_t lo = s.level(p);
    std::uint32_t hi = s.level(q - 1);
    const auto consider = [&](std::size_t i) {
        const std::uint32_t v = s.level(i);
        if (v < lo) {
            lo = v;
            out.minAt = i;
        }
        if (v > hi) {
            hi = v;
            out.maxAt = i;
        }
    };
    const auto& clears = s.clears();
    for (auto it = std::upper_bound(clears.begin(), clears.end(), p);
         it != clears.end() && *it <= q - 1; ++it) {
        consider(*it - 1);
        consider(*it);
    }
    return out;
}

class Emitter {
public:
    explicit Emitter(std::vector<PlotRun>& runs) : m_runs(runs) {}

    // value(i): what is drawn at point i.
    template <typename Value>
    void column(const RainSeries& s, RainSeries::Extremes e, bool breakBefore, const Value& value) {
        if (breakBefore || m_runs.empty())
            m_runs.emplace_back();
        const std::size_t a = std::min(e.minAt, e.maxAt);
        const std::size_t b = std::max(e.minAt, e.maxAt);
        push(s.time(a), value(a));
        if (b != a)
            push(s.time(b), value(b));
    }

    double min = 0;
    double max = 0;

private:
    void push(std::int64_t timeMs, double v) {
        if (m_count++ == 0) {
            min = max = v;
        } else {
            min = std::min(min, v);
            max = std::max(max, v);
        }
        m_runs.back().push_back({timeMs, v});
    }

    std::vector<PlotRun>& m_runs;
    std::size_t m_count = 0;
};

} // namespace

DecimatedRain decimate(const RainSeries& s, std::int64_t fromMs, std::int64_t toMs, int columns,
                       const CorrectedLevel* corrected) {
    DecimatedRain out;
    if (s.empty() || toMs < fromMs || columns < 1)
        return out;
    const std::size_t a = s.lowerBound(fromMs);
    const std::size_t b = s.upperBound(toMs);

    // Column ranges [p, q) of point indexes, the neighbours outside the view as columns
    // of their own.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    ranges.reserve(static_cast<std::size_t>(columns) + 2);
    if (a > 0)
        ranges.emplace_back(a - 1, a);
    const std::int64_t span = toMs - fromMs;
    std::size_t p = a;
    for (int c = 0; c < columns && p < b; ++c) {
        std::size_t q = b;
        if (c + 1 < columns) {
            const std::int64_t end = fromMs + span * (c + 1) / columns;
            // The first point at or after end, searched within [p, b).
            std::size_t lo = p;
            std::size_t hi = b;
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (s.time(mid) < end)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            q = lo;
        }
        if (q > p)
            ranges.emplace_back(p, q);
        p = q;
    }
    if (b < s.size())
        ranges.emplace_back(b, b + 1);

    Emitter level(out.level);
    Emitter intensity(out.intensity);
    Emitter correctedLevel(out.corrected);
    const auto levelAt = [&s](std::size_t i) { return s.levelMm(i); };
    const auto intensityAt = [&s](std::size_t i) { return double(s.intensity(i)); };
    const auto correctedAt = [corrected](std::size_t i) { return corrected->levelMm(i); };
    std::size_t previousEnd = 0;
    bool first = true;
    for (const auto& [from, to] : ranges) {
        const bool gap = !first && s.runBreakIn(previousEnd - 1, from);
        const bool clear = !first && s.clearIn(previousEnd - 1, from);
        const RainSeries::Extremes levels = levelExtremes(s, from, to);
        level.column(s, levels, gap || clear, levelAt);
        if (corrected)
            correctedLevel.column(s, levels, gap || clear, correctedAt);
        intensity.column(s, s.intensityExtremes(from, to), gap, intensityAt);
        previousEnd = to;
        first = false;
    }
    out.levelMin = level.min;
    out.levelMax = level.max;
    out.intensityMax = intensity.max;
    out.correctedMin = correctedLevel.min;
    out.correctedMax = correctedLevel.max;

    const auto& clears = s.clears();
    for (auto it = std::lower_bound(clears.begin(), clears.end(), a); it != clears.end() && *it < b;
         ++it)
        out.clears.push_back(s.time(*it));
    return out;
}

RainViewSummary summarize(const RainSeries& s, std::int64_t fromMs, std::int64_t toMs,
                          const CorrectedLevel* corrected) {
    RainViewSummary out;
    out.first = s.lowerBound(fromMs);
    out.last = s.upperBound(toMs);
    if (out.first >= out.last)
        return out;
    out.totalMm = (s.rain(out.last - 1) - s.rain(out.first)) * RainSeries::kMmPerCount;
    if (corrected)
        out.correctedTotalMm = corrected->rainMm(out.last - 1) - corrected->rainMm(out.first);
    const std::size_t peak = s.intensityExtremes(out.first, out.last).maxAt;
    out.peakIntensity = s.intensity(peak);
    out.peakTimeMs = s.time(peak);
    return out;
}
