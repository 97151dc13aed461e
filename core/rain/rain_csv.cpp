#include "core/rain/rain_csv.h"

#include "core/rain/iso_time.h"

#include <cstdio>

std::string rainCsvHeader(bool corrected) {
    return corrected ? "time,count,mm,mm_per_min,mm_corrected\n" : "time,count,mm,mm_per_min\n";
}

std::string rainCsv(const RainSeries& s, std::size_t first, std::size_t last,
                    const UtcOffsetAt& offsetAt, const CorrectedLevel* corrected) {
    return rainCsvHeader(corrected != nullptr) + rainCsvLines(s, first, last, offsetAt, corrected);
}

std::string rainCsvLines(const RainSeries& s, std::size_t first, std::size_t last,
                         const UtcOffsetAt& offsetAt, const CorrectedLevel* corrected) {
    std::string out;
    out.reserve(out.size() + (last > first ? last - first : 0) * 52);
    for (std::size_t i = first; i < last && i < s.size(); ++i) {
        const std::uint32_t level = s.level(i);
        char fields[64];
        // Whole arithmetic for mm: 0.2 x 3 is written "0.6", never 0.6000000001.
        std::snprintf(fields, sizeof fields, ",%u,%u.%u,%.3f", unsigned(s.count(i)), level / 5,
                      level % 5 * 2, double(s.intensity(i)));
        out += isoTime(s.time(i), offsetAt(s.time(i)));
        out += fields;
        if (corrected) {
            std::snprintf(fields, sizeof fields, ",%.3f", corrected->levelMm(i));
            out += fields;
        }
        out += '\n';
    }
    return out;
}
