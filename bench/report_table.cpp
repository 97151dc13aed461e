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

void printSummary(std::ostream& out, const std::vector<ReportRow>& rows) {
    const auto met = std::count_if(rows.begin(), rows.end(),
                                   [](const ReportRow& r) { return r.met.value_or(false); });
    out << "bench: " << rows.size() << " figures, " << met << " met targets\n";
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}
