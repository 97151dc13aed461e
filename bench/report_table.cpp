// Column widths from the widest cell; every cell is ASCII, so bytes are columns.
#include "bench/report_table.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

std::array<std::string, 6> cells(const ReportRow& row) {
    const std::string met = row.met ? (*row.met ? "yes" : "NO") : "-";
    return {row.figure, row.ours, row.reference, row.ratio, row.target, met};
}

} // namespace

void printTable(std::ostream& out, const std::vector<ReportRow>& rows) {
    const std::array<std::string, 6> header = {
        "figure", "ours (median / p99 or value)", "reference", "ratio", "target", "met?"};
    std::array<std::size_t, 6> width{};
    auto widen = [&](const std::array<std::string, 6>& line) {
        for (std::size_t c = 0; c < line.size(); ++c)
            width[c] = std::max(width[c], line[c].size());
    };
    widen(header);
    for (const ReportRow& row : rows)
        widen(cells(row));

    auto print = [&](const std::array<std::string, 6>& line) {
        std::string text;
        for (std::size_t c = 0; c < line.size(); ++c) {
            if (c > 0)
                text += " | ";
            text += line[c];
            if (c + 1 < line.size())
                text.append(width[c] - line[c].size(), ' ');
        }
        out << text << '\n';
    };
    print(header);
    std::string rule;
    for (std::size_t c = 0; c < width.size(); ++c) {
        if (c > 0)
            rule += "-|-";
        rule.append(width[c], '-');
    }
    out << rule << '\n';
    for (const ReportRow& row : rows)
        print(cells(row));
}

void printSummary(std::ostream& out, const std::vector<ReportRow>& rows, bool quick) {
    const auto isGuard = [](const ReportRow& r) { return r.target.rfind("guard", 0) == 0; };
    int targets = 0;
    int met = 0;
    std::string missed;
    const ReportRow* guard = nullptr;
    for (const ReportRow& row : rows) {
        if (!row.met)
            continue;
        if (isGuard(row)) {
            guard = &row;
            continue;
        }
        ++targets;
        if (*row.met)
            ++met;
        else
            missed += (missed.empty() ? "" : "; ") + row.figure;
    }
    out << "bench: " << rows.size() << " figures, " << met << " of " << targets << " targets met\n";
    if (!missed.empty())
        out << "missed: " << missed << '\n';

    std::string verdict;
    if (quick) {
        verdict = "every phase ran. A --quick run's figures are too rough to judge a target "
                  "or the guard by, so a missed target here says nothing; judge from a full "
                  "run, bench/run.sh, on an idle machine.";
    } else if (!guard) {
        verdict = "the guard was not measured (no X11 rows, see the notes above); the "
                  "targets alone judge nothing.";
    } else if (*guard->met) {
        verdict = "the guard held (" + guard->ratio +
                  ", at most 1.8 x): the window polls as cheaply as it should. A missed target "
                  "is a figure to watch, not a failure.";
    } else {
        verdict = "the guard is BROKEN (" + guard->ratio +
                  ", at most 1.8 x): polling costs more beside the bare Qt window than it "
                  "should. Run again on an idle machine; if it breaks again, a change made "
                  "polling dearer (bench/compare_builds.sh weighs two builds).";
    }
    out << "verdict: " << verdict << '\n';
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}
