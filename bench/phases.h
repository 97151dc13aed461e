// The measured phases: each drives the tool (or the libmodbus client) against a gauge on a
// pseudo-terminal and hands back raw samples; main() turns them into the table.
#pragma once

#include <map>
#include <string>
#include <vector>

class PtyGauge;
class ToolInstance;

struct RoundTripSamples {
    std::vector<double> roundTripMs;
    // From the query's start to the gauge having read the whole request.
    std::vector<double> queryToWireMs;
    // From the gauge's last reply byte to the value being there (shown, or returned).
    std::vector<double> replyToValueMs;
};

struct PollingSamples {
    std::vector<double> periodsMs;
    int polls = 0;
    double wallSeconds = 0;
    // The tool's CPU seconds; includes the gauge thread where toolCpuExact is false.
    double toolCpuSeconds = 0;
    bool toolCpuExact = true;
    // Paint events over the run, by the painted widget's name.
    std::map<std::string, int> paints;
};

struct ClickSamples {
    // From the press on "单次" to the end of the repaint that shows the reply's value.
    std::vector<double> clickToFrameMs;
};

struct FloodSamples {
    double seconds = 0;        // first write to the last byte taken
    double cpuWallSeconds = 0; // the span that toolCpuSeconds covers
    double framesPerSecond = 0;
    double displaysPerSecond = 0;
    double toolCpuSeconds = 0;
    bool toolCpuExact = true;
    std::vector<double> probeLatenessMs;
    std::vector<double> idleProbeLatenessMs;
    long rssBeforeKib = 0;
    long peakRssGrowthKib = 0;
    // Resident size halfway through the flood and at its end (-1: not known): a buffer that
    // a flood can fill without bound grows on between the two, a bounded one has its size.
    long residentHalfwayKib = -1;
    long residentEndKib = -1;
};

// "单次" by the window's signal, the next query queued from the value box's textChanged.
bool measureRoundTrips(ToolInstance& tool, PtyGauge& gauge, int warmup, int count,
                       RoundTripSamples& out, std::string& error);
// modbus_read_registers of one register, in a plain loop: the way libmodbus is used.
bool measureLibmodbusRoundTrips(PtyGauge& gauge, int warmup, int count, RoundTripSamples& out,
                                std::string& error);
// "循环" at intervalMs until ticks ticks, then "停止" once the last reply is shown.
bool measurePolling(ToolInstance& tool, PtyGauge& gauge, int intervalMs, int ticks,
                    PollingSamples& out, std::string& error);
// A mouse click on "单次", then the repaint that shows the new value; the next click once
// that repaint is done.
bool measureClickToFrame(ToolInstance& tool, PtyGauge& gauge, int warmup, int count,
                         ClickSamples& out, std::string& error);
// "主动上传模式", then a writer thread floods the line for floodMs; a 10 ms probe timer in
// the window runs idle for idleMs first, as its own reference.
bool measureFlood(ToolInstance& tool, PtyGauge& gauge, int idleMs, int floodMs, FloodSamples& out,
                  std::string& error);
