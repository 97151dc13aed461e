// The report of production and service runs: one CSV format for the batch and the
// calibration check, one row per gauge or run, which spreadsheets and Python's csv module
// read as they are. Pure: the caller brings the time text and writes the file.
#pragma once

#include <map>
#include <string>
#include <string_view>

// The columns, in order. A row fills those of its run and leaves the others empty.
// intensity_mm_min is what the tips showed; reference_mm_min the intensity poured (a
// calibration's point) and curve_alpha, curve_beta its fitted error curve; u_expanded_pct and
// u_relative_pct a point's U (k = 2), decision_rule the rule its result is under, document
// the certificate's number or "record". Columns are only ever added at the end.
inline constexpr const char* kReportColumns[] = {
    "time",           "command",       "port",
    "baud",           "sequence",      "found_address",
    "found_baud",     "new_address",   "coefficient",
    "cleared",        "volume_ml",     "diameter_mm",
    "resolution_mm",  "limit_pct",     "expected_tips",
    "measured_tips",  "error_pct",     "intensity_mm_min",
    "result",         "reason",        "reference_mm_min",
    "curve_alpha",    "curve_beta",    "u_expanded_pct",
    "u_relative_pct", "decision_rule", "document",
};

// Column name to value; a name that is not a column is a mistake of the caller and
// throws std::invalid_argument, so that it cannot silently go missing from the file.
using ReportRow = std::map<std::string, std::string>;

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The first line of a new report, ended by a line feed.
[[nodiscard]] std::string reportHeader();
[[nodiscard]] std::string reportLine(const ReportRow& row);

enum class ReportFile {
    New,          // empty: the header goes first
    Ours,         // starts with our header (after a byte-order mark or not): rows append
    OtherColumns, // something else: refused, never overwritten
};
// From the start of an existing file (its first line is enough).
[[nodiscard]] ReportFile classifyReport(std::string_view start);
