#include "bench/bench_options.h"

#include <ctime>

namespace benchopt {

std::optional<int> parse(int argc, char** argv, Options& options,
                         int (*usage)(const char* problem)) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--quick") {
            options.quick = true;
        } else if ((arg == "--cli" || arg == "--sim") && i + 1 < argc) {
            (arg == "--cli" ? options.cli : options.sim) = argv[++i];
        } else if (arg == "--help") {
            usage("");
            return 0;
        } else {
            return usage(("unknown option " + arg).c_str());
        }
    }
    return std::nullopt;
}

std::string isoNow() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

} // namespace benchopt
