// The rain count over time, as the chart draws it: every count with its arrival time, the
// 16-bit wrap followed, clears and gaps found, and the intensity over a sliding minute.
// Built for a day of 50 ms polling (1.7 million points): 16 bytes a point, kept in fixed
// chunks so that growing never copies the series or holds it twice.
//
// The rules (README "The rain over time"):
// - 65535 is no value: no point, and the line breaks there.
// - A count below the one before is a wrap when the step forward through 65534 -> 0 is at
//   most kWrapWindow counts; otherwise it is a clear, and the curve goes on from the new
//   count. A clear just below the top of the range therefore reads as a wrap.
// - A gap: a point that follows a no value, or that comes more than kMinGapMs and more
//   than kGapFactor times the interval before it after the point before. A change of the
//   polling period thus breaks the line once, and a steady slow period never does.
// - The level (the cumulative curve) is the count x 0.2 mm plus 13,107 mm per wrap since
//   the last clear; rain (for totals and intensity) is every step forward, clears adding
//   only the new count.
// - A reading's time is its own and is never changed. The points stay in time order, so a
//   reading dated before the newest point (the clock set back, two files' lines mixed) is
//   not taken: it is told to the caller and moves nothing. Readings at the same time as
//   the newest point are kept (uploads within one millisecond). How far ahead a time may
//   lie is for the caller to say, who knows the time now (see RainLogReader).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class RainSeries {
public:
    static constexpr double kMmPerCount = 0.2;
    static constexpr std::uint32_t kCountModulus = 65535; // counts run 0..65534
    static constexpr std::uint16_t kNoValue = 0xFFFF;
    static constexpr std::uint32_t kWrapWindow = 1000;
    static constexpr std::int64_t kMinGapMs = 2000;
    static constexpr std::int64_t kGapFactor = 3;
    static constexpr std::int64_t kIntensityWindowMs = 60'000;
    // Intensity extremes are kept per block of this many points, for decimation.
    static constexpr std::size_t kBlock = 256;

    RainSeries();
    RainSeries(RainSeries&&) noexcept;
    RainSeries& operator=(RainSeries&&) noexcept;
    ~RainSeries();

    enum class Added {
        Point,   // a new point at timeMs
        NoValue, // 65535: no point, the line breaks before the next
        Earlier, // dated before the newest point: not taken, nothing changed
    };
    // One count as the gauge gave it, at timeMs (ms since the epoch).
    Added add(std::int64_t timeMs, std::uint16_t count);

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }

    [[nodiscard]] std::int64_t time(std::size_t i) const { return chunk(i).time[i % kChunk]; }
    // Rain since the first point, in counts: every step forward.
    [[nodiscard]] std::uint32_t rain(std::size_t i) const { return chunk(i).rain[i % kChunk]; }
    // The count unwrapped since the last clear (the cumulative curve, in counts).
    [[nodiscard]] std::uint32_t level(std::size_t i) const { return rain(i) - clearBase(i); }
    [[nodiscard]] std::uint16_t count(std::size_t i) const {
        return static_cast<std::uint16_t>(level(i) % kCountModulus);
    }
    [[nodiscard]] double levelMm(std::size_t i) const { return level(i) * kMmPerCount; }
    // mm/min over the minute before the point (see rain_series.cpp).
    [[nodiscard]] float intensity(std::size_t i) const { return chunk(i).rate[i % kChunk]; }

    // The first point of every unbroken run (0 first, when there are points).
    [[nodiscard]] const std::vector<std::size_t>& runStarts() const { return m_runStarts; }
    // The first point after every clear.
    [[nodiscard]] const std::vector<std::size_t>& clears() const { return m_clears; }
    // Points between a and b (exclusive) begin a run, or follow a clear.
    [[nodiscard]] bool runBreakIn(std::size_t a, std::size_t b) const;
    [[nodiscard]] bool clearIn(std::size_t a, std::size_t b) const;

    // The first point at or after timeMs, and the first after it.
    [[nodiscard]] std::size_t lowerBound(std::int64_t timeMs) const;
    [[nodiscard]] std::size_t upperBound(std::int64_t timeMs) const;

    // The extremes of intensity over points [a, b), a < b, and where they are.
    struct Extremes {
        std::size_t minAt = 0;
        std::size_t maxAt = 0;
    };
    [[nodiscard]] Extremes intensityExtremes(std::size_t a, std::size_t b) const;

    // What the series holds in memory, in bytes.
    [[nodiscard]] std::size_t memoryBytes() const;

private:
    static constexpr std::size_t kChunk = 1 << 16;
    struct Chunk {
        std::array<std::int64_t, kChunk> time;
        std::array<std::uint32_t, kChunk> rain;
        std::array<float, kChunk> rate;
    };
    struct BlockExtremes {
        float min;
        float max;
        std::uint32_t minAt;
        std::uint32_t maxAt;
    };

    const Chunk& chunk(std::size_t i) const { return *m_chunks[i / kChunk]; }
    std::uint32_t clearBase(std::size_t i) const;
    void append(std::int64_t timeMs, std::uint32_t rain);

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<BlockExtremes> m_blocks;
    std::size_t m_size = 0;
    std::vector<std::size_t> m_runStarts;
    std::vector<std::size_t> m_clears;
    // rain() - level() from each clear on.
    std::vector<std::uint32_t> m_clearBases;

    bool m_breakPending = false;
    std::uint16_t m_lastCount = 0;
    std::int64_t m_lastInterval = 0;
    // The latest point of the current run at least a minute before the newest one.
    std::size_t m_windowStart = 0;
};
