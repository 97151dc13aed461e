// The reference for the polling cost: a bare Qt window of the tool's size that changes six
// labels every tick, on the same display and in the same run as the tool.
#pragma once

#include <QSize>

#include <map>
#include <string>

struct BareWindowSamples {
    int ticks = 0;
    double wallSeconds = 0;
    double cpuSeconds = 0;
    // Paint events over the run, by the painted widget's name.
    std::map<std::string, int> paints;
};

// Shows the window, lets it paint once, then changes its six labels every intervalMs for
// ticks ticks and measures the process's CPU meanwhile. False, with error, when it got stuck.
bool measureBareWindow(QSize size, int intervalMs, int ticks, BareWindowSamples& out,
                       std::string& error);
