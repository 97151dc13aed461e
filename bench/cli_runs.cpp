#include "bench/cli_runs.h"

#include <cstdio>
#include <sstream>

namespace cliruns {
namespace {

std::string seconds3(int ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", ms / 1000.0);
    return text;
}

// Sets b, t and d for each rate in turn, the loop body between; every rate may have a
// device of its own (a socat pty a rate in front of raw TCP).
std::string forEachRate(const std::vector<MbpollRate>& rates, const std::string& body) {
    std::string script;
    for (const MbpollRate& r : rates)
        script += "b=" + std::to_string(r.baud) + "; t=" + seconds3(r.timeoutMs) + "; d='" +
                  r.device + "'; " + body + " ";
    return script;
}

} // namespace

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

std::string failureText(const child::Finished& f, const std::string& why) {
    std::string text = why + " (status " + std::to_string(f.status) + ")";
    if (f.timedOut)
        text += ", killed after " + std::to_string(kRunLimit.count()) + " s";
    const auto err = lines(f.err);
    if (!err.empty())
        text += ": " + err.back();
    return text;
}

bool scanFound(const std::string& out, const std::vector<int>& bauds,
               const std::vector<int>& present) {
    const auto got = lines(out);
    std::size_t i = 0;
    for (int baud : bauds)
        for (int address : present) {
            const std::string prefix =
                "address " + std::to_string(address) + ", " + std::to_string(baud) + " baud, ";
            if (i >= got.size() || !startsWith(got[i], prefix))
                return false;
            ++i;
        }
    return i == got.size();
}

Series timeRuns(const std::vector<std::string>& argv, int runs,
                const std::function<bool(const std::string& out)>& resultOk) {
    Series s;
    for (int i = 0; i < runs; ++i) {
        const child::Finished f = child::run(argv, kRunLimit);
        if (f.status != 0 || !resultOk(f.out)) {
            s.failure = failureText(f, "unexpected result: " + f.out);
            return s;
        }
        s.ms.push_back(f.ms);
    }
    return s;
}

Series timeSeries(int runs, const std::function<std::string(double& ms)>& one) {
    Series s;
    for (int i = 0; i < runs; ++i) {
        double ms = 0;
        s.failure = one(ms);
        if (!s.failure.empty())
            return s;
        s.ms.push_back(ms);
    }
    return s;
}

Series timeShell(const std::string& script, int runs, const std::string& expected) {
    Series s;
    for (int i = 0; i < runs; ++i) {
        const child::Finished f = child::run({"/bin/sh", "-c", script}, kRunLimit);
        if (f.out != expected) {
            s.failure = failureText(f, "answers counted: " + f.out + " instead of " + expected);
            return s;
        }
        s.ms.push_back(f.ms);
    }
    return s;
}

std::string mbpollLoop(const std::string& mbpoll, const std::vector<MbpollRate>& rates,
                       int addresses) {
    return "ok=0; " +
           forEachRate(rates, "a=1; while [ $a -le " + std::to_string(addresses) + " ]; do '" +
                                  mbpoll + "' -m rtu -a $a -b $b -P none -t 4 -r 1 -c 1 -1 " +
                                  "-o $t \"$d\" >/dev/null 2>&1 && ok=$((ok + 1)); " +
                                  "a=$((a + 1)); done;") +
           "echo $ok";
}

std::string mbpollList(const std::string& mbpoll, const std::vector<MbpollRate>& rates,
                       int addresses) {
    return "{ " +
           forEachRate(rates, "'" + mbpoll + "' -m rtu -a 1:" + std::to_string(addresses) +
                                  " -b $b -P none -t 4 -r 1 -c 1 -1 -o $t \"$d\" 2>/dev/null;") +
           " } | grep -c '^\\[1\\]:'";
}

} // namespace cliruns
