// Series of timed runs of the shell program and of shell loops, each run's output checked,
// and the mbpoll loops the CLI benches hold beside the CLI.
#pragma once

#include "bench/child_process.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace cliruns {

using namespace std::chrono_literals;
// One scan is about 10 s; anything far beyond is stuck.
constexpr auto kRunLimit = 120s;

struct Series {
    std::vector<double> ms;
    std::string failure; // the first run that did not do what it should
};

std::vector<std::string> lines(const std::string& text);
bool startsWith(const std::string& s, const std::string& prefix);
// Why a run failed, with its status and the last line it wrote to stderr.
std::string failureText(const child::Finished& f, const std::string& why);

// The result lines of a scan, in its order: every gauge of `present` at every rate.
bool scanFound(const std::string& out, const std::vector<int>& bauds,
               const std::vector<int>& present);

// `runs` runs of argv; a run that fails or whose stdout `resultOk` refuses ends the series.
Series timeRuns(const std::vector<std::string>& argv, int runs,
                const std::function<bool(const std::string& out)>& resultOk);
// `runs` runs of `one`, which sets the run's time and gives why it failed, empty when not.
Series timeSeries(int runs, const std::function<std::string(double& ms)>& one);
// `runs` runs of `sh -c script`, which must print `expected`.
Series timeShell(const std::string& script, int runs, const std::string& expected);

// One mbpoll rate: its device and the time-out in ms that -o gets.
struct MbpollRate {
    int baud;
    std::string device;
    int timeoutMs;
};
// A shell loop, one mbpoll process per address and rate; it prints how many answered.
std::string mbpollLoop(const std::string& mbpoll, const std::vector<MbpollRate>& rates,
                       int addresses);
// One mbpoll a rate with the whole address list; it prints how many answered.
std::string mbpollList(const std::string& mbpoll, const std::vector<MbpollRate>& rates,
                       int addresses);

} // namespace cliruns
