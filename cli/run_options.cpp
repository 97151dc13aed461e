// Checks of the runs' values. Decimals are read with from_chars, which ignores the locale:
// "0.2" is 0.2 whatever LC_NUMERIC says.
#include "cli/run_options.h"

#include "cli/options.h"

#include <charconv>
#include <cmath>

namespace {
constexpr int kFirstAddress = 1;
constexpr int kLastAddress = 35;

std::optional<double> decimal(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A positive decimal within [min, max] (min itself excluded when open).
bool positive(const std::string& option, const std::string& text, double min, double max,
              const std::string& rule, double& out, std::string& error) {
    const auto v = decimal(text);
    if (!v || !(*v > min) || *v > max) {
        error = badOption(option, text, rule);
        return false;
    }
    out = *v;
    return true;
}

// "2-21", "2,4,9-12": distinct addresses in the order given.
bool addressList(const std::string& text, std::vector<int>& out) {
    out.clear();
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string item = text.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        const auto first = wholeNumber(item.substr(0, dash));
        const auto last = dash == std::string::npos ? first : wholeNumber(item.substr(dash + 1));
        if (!first || !last || *first < kFirstAddress || *last > kLastAddress || *first > *last)
            return false;
        for (long a = *first; a <= *last; ++a) {
            for (int seen : out)
                if (seen == a)
                    return false;
            out.push_back(static_cast<int>(a));
        }
        from = comma + 1;
    }
    return !out.empty();
}
} // namespace

std::string checkRunOptions(const RawRunOptions& raw, RunOptions& out) {
    std::string error;
    if (!raw.addresses.empty() && !addressList(raw.addresses, out.addresses))
        return badOption("--addresses", raw.addresses,
                         "addresses are 1 to 35, as A-B or a list with commas, each once");
    if (!raw.coefficient.empty()) {
        const auto v = wholeNumber(raw.coefficient);
        if (!v || *v < 0 || *v > 65535)
            return badOption("--coefficient", raw.coefficient, "a coefficient is 0 to 65535");
        out.coefficient = static_cast<int>(*v);
    }
    out.clear = raw.clear;
    out.report = raw.report;
    out.bom = raw.bom;
    double v = 0;
    if (!raw.volume.empty()) {
        if (!positive("--volume", raw.volume, 0, 1e6, "a volume is a number of mL above 0", v,
                      error))
            return error;
        out.volumeMl = v;
    }
    if (!raw.diameter.empty() &&
        !positive("--diameter", raw.diameter, 0, 10000, "a diameter is a number of mm above 0",
                  out.diameterMm, error))
        return error;
    if (!raw.resolution.empty() &&
        !positive("--resolution", raw.resolution, 0, 100,
                  "a resolution is a number of mm per tip above 0", out.resolutionMm, error))
        return error;
    if (!raw.limit.empty()) {
        const auto limit = decimal(raw.limit);
        if (!limit || *limit < 0 || *limit > 100)
            return badOption("--limit", raw.limit, "a limit is 0 to 100 %");
        out.limitPercent = *limit;
    }
    if (!raw.settle.empty() &&
        !positive("--settle", raw.settle, 0, 3600, "a settling time is above 0 and up to 3600 s",
                  out.settleSeconds, error))
        return error;
    return {};
}
