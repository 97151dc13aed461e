// The bench's one table: rows of figures with their reference and target, printed aligned.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct ReportRow {
    std::string figure;
    std::string ours;
    std::string reference = "-";
    std::string ratio = "-";
    std::string target = "-";
    // Empty for a figure without a target.
    std::optional<bool> met;
};

// Plain ASCII with " | " between columns, so that it pastes into a README as it is.
void printTable(std::ostream& out, const std::vector<ReportRow>& rows);

// "bench: N figures, M of T targets met", the targets missed, and a verdict that says what
// that means for this run: a --quick run judges nothing; in a full run the X11 guard is the
// figure a change must not break, and a missed target is a figure to watch.
void printSummary(std::ostream& out, const std::vector<ReportRow>& rows, bool quick);

// Fixed-point text with the given number of decimals.
std::string fixed(double value, int decimals);
