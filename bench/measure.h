// Small measuring helpers: percentiles, process CPU and memory, the machine's description.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace measure {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Nearest-rank percentile (p from 0 to 100) of values; 0 for no values.
double percentile(std::vector<double> values, double p);
inline double median(const std::vector<double>& values) {
    return percentile(values, 50);
}
double mean(const std::vector<double>& values);

// User plus system CPU seconds of the whole process (every thread).
double processCpuSeconds();
// Peak resident set size of the process so far, in KiB.
long peakRssKib();
// Resident set size now, in KiB; -1 where the system does not say (only Linux's /proc does).
long residentKib();

// "15 CPUs, AMD EPYC, Linux 6.1.0 x86_64".
std::string machineDescription();

} // namespace measure
