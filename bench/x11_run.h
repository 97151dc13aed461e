// The same window on a real X11 display: a private Xvfb, and this bench run again in it
// as a child that measures only what depends on the display.
#pragma once

#include "bench/report_table.h"

#include <string>
#include <vector>

// Starts Xvfb on a free display, runs this program there with childArguments on the xcb
// platform, reads back the rows and notes it printed (printForParent) and stops Xvfb.
// False with a reason when Xvfb is missing or the child failed; nothing is added then.
bool runOnXvfb(const std::vector<std::string>& childArguments, std::vector<ReportRow>& rows,
               std::vector<std::string>& notes, std::string& reason);

// The child's side: rows and notes as tab-separated lines that runOnXvfb parses.
void printForParent(const std::vector<ReportRow>& rows, const std::vector<std::string>& notes);
