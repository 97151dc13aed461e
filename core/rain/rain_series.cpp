#include "core/rain/rain_series.h"

#include <algorithm>

RainSeries::RainSeries() = default;
RainSeries::RainSeries(RainSeries&&) noexcept = default;
RainSeries& RainSeries::operator=(RainSeries&&) noexcept = default;
RainSeries::~RainSeries() = default;

RainSeries::Added RainSeries::add(std::int64_t timeMs, std::uint16_t count) {
    if (m_size > 0 && timeMs < time(m_size - 1))
        return Added::Earlier; // before the no-value test: a late 65535 breaks nothing
    if (count == kNoValue) {
        m_breakPending = m_size > 0;
        return Added::NoValue;
    }
    if (m_size == 0) {
        m_lastCount = count;
        m_runStarts.push_back(0);
        // rain starts at the first count, so that level() needs no base before a clear.
        append(timeMs, count);
        return Added::Point;
    }
    const std::size_t last = m_size - 1;
    const std::int64_t lastTime = time(last);
    const std::int64_t interval = timeMs - lastTime;
    const bool gap = m_breakPending || (m_lastInterval > 0 && interval > kMinGapMs &&
                                        interval > kGapFactor * m_lastInterval);
    m_breakPending = false;
    m_lastInterval = interval;

    std::uint32_t step = 0;
    if (count >= m_lastCount) {
        step = count - m_lastCount;
    } else {
        const std::uint32_t forward = count + kCountModulus - m_lastCount;
        if (forward <= kWrapWindow) {
            step = forward;
        } else {
            // Rain after the clear is the new count itself: the gauge counted it from 0.
            step = count;
            m_clears.push_back(m_size);
            m_clearBases.push_back(rain(last));
        }
    }
    m_lastCount = count;
    if (gap)
        m_runStarts.push_back(m_size);
    append(timeMs, rain(last) + step);
    return Added::Point;
}

void RainSeries::append(std::int64_t timeMs, std::uint32_t rainCounts) {
    const std::size_t i = m_size;
    if (i % kChunk == 0)
        m_chunks.push_back(std::make_unique<Chunk>());
    Chunk& c = *m_chunks.back();
    c.time[i % kChunk] = timeMs;
    c.rain[i % kChunk] = rainCounts;

    // The minute before this point, within its run: from the latest point at least a
    // minute back, or, in a run younger than a minute, the rain so far per whole minute
    // (so that the first tips of a run do not read as a cloudburst).
    const std::size_t runStart = m_runStarts.back();
    float rate = 0.0f;
    if (i != runStart) {
        if (m_windowStart < runStart)
            m_windowStart = runStart;
        const std::int64_t from = timeMs - kIntensityWindowMs;
        while (m_windowStart + 1 < i && time(m_windowStart + 1) <= from)
            ++m_windowStart;
        const double mm = (rainCounts - rain(m_windowStart)) * kMmPerCount;
        const std::int64_t span =
            time(m_windowStart) <= from ? timeMs - time(m_windowStart) : kIntensityWindowMs;
        rate = static_cast<float>(mm * 60'000.0 / static_cast<double>(span));
    } else {
        m_windowStart = i;
    }
    c.rate[i % kChunk] = rate;

    const auto at = static_cast<std::uint32_t>(i);
    if (i % kBlock == 0) {
        m_blocks.push_back({rate, rate, at, at});
    } else {
        BlockExtremes& b = m_blocks.back();
        if (rate < b.min) {
            b.min = rate;
            b.minAt = at;
        }
        if (rate > b.max) {
            b.max = rate;
            b.maxAt = at;
        }
    }
    ++m_size;
}

std::uint32_t RainSeries::clearBase(std::size_t i) const {
    const auto after = std::upper_bound(m_clears.begin(), m_clears.end(), i);
    if (after == m_clears.begin())
        return 0;
    return m_clearBases[static_cast<std::size_t>(after - m_clears.begin()) - 1];
}

namespace {
bool anyIn(const std::vector<std::size_t>& sorted, std::size_t a, std::size_t b) {
    const auto it = std::upper_bound(sorted.begin(), sorted.end(), a);
    return it != sorted.end() && *it <= b;
}
} // namespace

bool RainSeries::runBreakIn(std::size_t a, std::size_t b) const {
    return anyIn(m_runStarts, a, b);
}

bool RainSeries::clearIn(std::size_t a, std::size_t b) const {
    return anyIn(m_clears, a, b);
}

std::size_t RainSeries::lowerBound(std::int64_t timeMs) const {
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (time(mid) < timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::size_t RainSeries::upperBound(std::int64_t timeMs) const {
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (time(mid) <= timeMs)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

RainSeries::Extremes RainSeries::intensityExtremes(std::size_t a, std::size_t b) const {
    Extremes out{a, a};
    float lo = intensity(a);
    float hi = lo;
    const auto take = [&](float min, std::size_t minAt, float max, std::size_t maxAt) {
        if (min < lo) {
            lo = min;
            out.minAt = minAt;
        }
        if (max > hi) {
            hi = max;
            out.maxAt = maxAt;
        }
    };
    const std::size_t firstFull = (a + kBlock - 1) / kBlock * kBlock;
    std::size_t i = a;
    for (; i < b && i < firstFull; ++i)
        take(intensity(i), i, intensity(i), i);
    for (; i + kBlock <= b; i += kBlock) {
        const BlockExtremes& e = m_blocks[i / kBlock];
        take(e.min, e.minAt, e.max, e.maxAt);
    }
    for (; i < b; ++i)
        take(intensity(i), i, intensity(i), i);
    return out;
}

std::size_t RainSeries::memoryBytes() const {
    return m_chunks.size() * sizeof(Chunk) + m_chunks.capacity() * sizeof(m_chunks[0]) +
           m_blocks.capacity() * sizeof(BlockExtremes) +
           (m_runStarts.capacity() + m_clears.capacity()) * sizeof(std::size_t) +
           m_clearBases.capacity() * sizeof(std::uint32_t);
}
