// archive: the monitor's SQLite archive read back, without a line: totals by local hour or
// day, or the readings themselves. Opened read-only, so it runs beside a monitor that writes.
#include "cli/commands/archive_time.h"
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/option_rules.h"
#include "cli/output/translate.h"

#ifdef ZR_HAVE_ARCHIVE
#include "cli/monitor/archive.h"
#include "core/rain/iso_time.h"

#include <ctime>
#endif

namespace {

std::string refused(const std::string& text, const std::string& rule) {
    return (text.empty() ? "''" : text) + ": " + rule;
}

CLI::Validator timeRule() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            return parseArchiveTime(text)
                       ? std::string()
                       : refused(text, tr("a time is 2027-01-03, 2027-01-03T14:30 or "
                                          "2027-01-03T14:30:00+08:00 (local time without an "
                                          "offset)"));
        },
        "", "time");
}

#ifdef ZR_HAVE_ARCHIVE
// A moment in local time with its offset then, as the monitor's records give it.
std::string localIso(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm local{};
    localtime_r(&seconds, &local);
    return isoTime(ms, static_cast<int>(local.tm_gmtoff / 60));
}

ResultRecord totalRow(const Archive::Total& t) {
    // A period in which the gauge never answered tells nothing of its rain (what fell then is
    // counted with the next reading that came): unknown, not 0 mm.
    const bool known = t.readings > 0;
    return {
        ResultField::words("period", t.period, "{}"),
        ResultField::words("start", localIso(t.startMs)).onlyJson(),
        ResultField::words("station", t.station, "  {}"),
        ResultField::whole("address", t.address, "  address {}"),
        known ? ResultField::number("rain_mm", t.rainMm, 1, "  {} mm")
              : ResultField::number("rain_mm", std::nullopt, 1, "  rain unknown"),
        known ? ResultField::whole("tips", static_cast<std::int64_t>(t.tips), " ({} tips)")
              : ResultField::whole("tips", std::nullopt),
        ResultField::whole("readings", static_cast<std::int64_t>(t.readings), ", {} reading(s)"),
        ResultField::whole("missed", static_cast<std::int64_t>(t.missed), ", {} missed")};
}

ResultRecord readingRow(const Archive::Reading& r) {
    return {ResultField::words("time", localIso(r.timeMs), "{}"),
            ResultField::words("station", r.station, "  {}"),
            ResultField::whole("address", r.address, "  address {}"),
            ResultField::words("status", r.status, "  {}"),
            ResultField::whole("count",
                               r.count ? std::optional<std::int64_t>(*r.count) : std::nullopt,
                               "  count {}"),
            ResultField::whole("tips", static_cast<std::int64_t>(r.tips), "  tips {}"),
            ResultField::whole("seq", static_cast<std::int64_t>(r.seq), "  seq {}")};
}
#endif

} // namespace

void declareArchive(CLI::App& command, Options& o) {
    ArchiveOptions& a = o.archive;
    command.add_option("file", a.file, tr("the monitor's archive"))
        ->type_name("FILE.db")
        ->required()
        ->check(option_rules::notEmpty(tr("a file has a name")));
    command
        .add_option("what", a.what,
                    tr("totals (by --by hour or day) or readings (the records themselves)"))
        ->type_name("totals|readings")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text == "totals" || text == "readings"
                           ? ""
                           : refused(text, tr("archive reads totals or readings"));
            },
            "", "what"));
    command.add_option("--by", a.by, tr("totals: by local hour or day"))
        ->type_name("hour|day")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                return text == "hour" || text == "day" ? ""
                                                       : refused(text, tr("--by is hour or day"));
            },
            "", "by"));
    command
        .add_option_function<std::string>(
            "--from", [&a](const std::string& text) { a.fromMs = parseArchiveTime(text); },
            tr("the readings at or after T: 2027-01-03, 2027-01-03T14:30, local time unless an "
               "offset (Z, +08:00) is given"))
        ->type_name("T")
        ->check(timeRule());
    command
        .add_option_function<std::string>(
            "--to", [&a](const std::string& text) { a.toMs = parseArchiveTime(text); },
            tr("the readings before T (as --from)"))
        ->type_name("T")
        ->check(timeRule());
    // The line's --address is the gauge to talk to; here it only narrows what is read.
    command
        .add_option_function<int>(
            "--address", [&a](const int& address) { a.address = address; },
            tr("only the gauge at this address"))
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const auto n = option_rules::wholeNumber(text);
                return n && *n >= 1 && *n <= 247 ? "" : refused(text, tr("an address is 1 to 247"));
            },
            "", "address"));
    command
        .add_option_function<std::uint64_t>(
            "--since", [&a](const std::uint64_t& seq) { a.since = seq; },
            tr("readings: only those after seq SEQ"))
        ->type_name("SEQ")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const auto n = option_rules::wholeNumber(text);
                return n && *n >= 0 ? "" : refused(text, tr("a seq is a whole number"));
            },
            "", "seq"));
    declareCsv(command, o);
}

int runArchive(const Options& o, Printer& out) {
    const ArchiveOptions& a = o.archive;
    const bool totals = a.what == "totals";
    if (totals && a.by.empty()) {
        out.note(tr("archive %1 totals: give --by hour or --by day", {a.file}));
        return exit_status::kUsage;
    }
    if (!totals && !a.by.empty()) {
        out.note(tr("--by %1: only totals are by hour or day", {a.by}));
        return exit_status::kUsage;
    }
    if (totals && a.since) {
        out.note(tr("--since: only readings are read after a seq"));
        return exit_status::kUsage;
    }
    if (a.fromMs && a.toMs && *a.toMs <= *a.fromMs) {
        out.note(tr("--to: it comes no later than --from; nothing lies between"));
        return exit_status::kUsage;
    }
#ifdef ZR_HAVE_ARCHIVE
    auto opened = Archive::open(a.file, Archive::Mode::Read);
    if (auto* problem = std::get_if<std::string>(&opened)) {
        out.note(tr("%1: %2", {a.file, *problem}));
        return exit_status::kUsage;
    }
    const Archive& archive = *std::get<std::unique_ptr<Archive>>(opened);
    Archive::Filter filter;
    filter.fromMs = a.fromMs;
    filter.toMs = a.toMs;
    filter.address = a.address;
    filter.afterSeq = a.since;
    if (totals) {
        const auto period = a.by == "hour" ? Archive::Period::Hour : Archive::Period::Day;
        for (const Archive::Total& t : archive.totals(period, filter))
            out.result(totalRow(t));
        return exit_status::kDone;
    }
    const auto rows = archive.readings(filter);
    for (const Archive::Reading& r : rows) {
        // A record is evidence as it was kept: JSON gives it whole, not a copy of some fields.
        if (out.format() == OutputFormat::Json)
            out.lines(r.record);
        else
            out.result(readingRow(r));
    }
    if (rows.size() >= filter.limit)
        out.note(tr("the first %1 readings only: narrow them with --from, --to or --since",
                    {std::to_string(filter.limit)}));
    return exit_status::kDone;
#else
    out.note(tr("archive: this build has no archive (SQLite)"));
    return exit_status::kUsage;
#endif
}
