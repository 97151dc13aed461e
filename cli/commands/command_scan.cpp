// scan: a one-register data query to every address at every rate; every gauge that answers
// is listed as it is found.
#include "cli/commands/commands.h"
#include "cli/commands/outcome_message.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/line/terminal.h"
#include "cli/option_rules.h"
#include "cli/output/translate.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {
// A bar of 10 cells, the rate, the address, gauges found, time left and the time-out in use:
// within 80 columns, the rest of the line cleared.
void drawProgress(std::FILE* err, double done, int baud, int address, int found, double secondsLeft,
                  int timeoutMs) {
    const int cells = static_cast<int>(done * 10 + 0.5);
    std::fprintf(err,
                 "\r[%-10.*s] %3d%%  %6d baud  address %3d  found %d  %3.0f s left  time-out %d ms"
                 "\033[K",
                 cells, "##########", static_cast<int>(done * 100), baud, address, found,
                 secondsLeft, timeoutMs);
    std::fflush(err);
}
} // namespace

void declareScan(CLI::App& command, Options& o) {
    command
        .add_option_function<std::string>(
            "--range",
            [&o](const std::string& text) {
                const auto range = option_rules::parseRange(text);
                o.scan.rangeFirst = range->first;
                o.scan.rangeLast = range->second;
            },
            tr("addresses A-B (default 1-35; 1-247 allowed)"))
        ->type_name("A-B")
        ->check(option_rules::addressRange());
    declareBauds(command, o, tr("rates to scan"));
    declareCsv(command, o);
}

int runScan(CommandRun& run) {
    const Options& o = run.options;
    const bool terminal = isTerminal(run.out.err());
    const int perRate = o.scan.rangeLast - o.scan.rangeFirst + 1;
    const int total = perRate * static_cast<int>(o.rates.bauds.size());
    const auto start = std::chrono::steady_clock::now();
    int asked = 0;
    int skipped = 0; // requests of rates the line does not take, for the time left
    int found = 0;
    int invalid = 0;
    bool stopped = false;
    for (int baud : o.rates.bauds) {
        if (stopped)
            break;
        if (!run.link.setBaud(baud)) {
            // Nothing was sent at this rate: the summary counts requests that went out.
            run.out.note(tr("the line does not take %1 baud", {std::to_string(baud)}));
            skipped += perRate;
            continue;
        }
        int foundAtRate = 0;
        for (int address = o.scan.rangeFirst; address <= o.scan.rangeLast; ++address) {
            const Request query = dataQuery(static_cast<std::uint8_t>(address), 3, 0, 1);
            if (terminal) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const double left = asked ? elapsed / asked * (total - asked - skipped) : 0;
                drawProgress(run.out.err(), double(asked + skipped) / total, baud, address, found,
                             left, run.link.timeoutFor(query));
            }
            const Outcome outcome = run.link.exchange(query);
            ++asked;
            if (outcome.result == Outcome::Result::Interrupted || interrupted()) {
                stopped = true;
                break;
            }
            if (outcome.result == Outcome::Result::LineFailed) {
                if (terminal)
                    std::fputs("\n", run.out.err());
                return failureStatus(outcome, run.out, "scan");
            }
            if (outcome.result == Outcome::Result::Reply) {
                ++found;
                ++foundAtRate;
                const unsigned count = outcome.reading.registers.empty()
                                           ? kNoValue
                                           : outcome.reading.registers.front();
                const long ms = std::lround(outcome.replyMs);
                if (terminal)
                    std::fputs("\r\033[K", run.out.err());
                const std::optional<std::int64_t> rainCount =
                    count == kNoValue ? std::nullopt : std::optional<std::int64_t>(count);
                run.out.result({
                    ResultField::whole("address", address, "address {}"),
                    ResultField::whole("baud", baud, ", {} baud"),
                    ResultField::whole("rain_count", rainCount,
                                       rainCount ? ", rain count {}" : ", rain count unused"),
                    ResultField::whole("reply_ms", ms, ", {} ms"),
                });
            } else if (outcome.result != Outcome::Result::NoReply) {
                ++invalid;
                if (terminal)
                    std::fputs("\r\033[K", run.out.err());
                run.out.note(
                    tr("address %1 at %2 baud: %3",
                       {std::to_string(address), std::to_string(baud), outcomeMessage(outcome)}));
            }
        }
        if (!terminal && !stopped)
            run.out.note(tr("%1 baud: %2 gauge(s) at addresses %3-%4, time-out %5 ms",
                            {std::to_string(baud), std::to_string(foundAtRate),
                             std::to_string(o.scan.rangeFirst), std::to_string(o.scan.rangeLast),
                             std::to_string(run.link.timeoutFor(dataQuery(1, 3, 0, 1)))}));
    }
    if (terminal)
        std::fputs("\r\033[K", run.out.err());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%.1f", seconds);
    const std::vector<std::string> counts{stopped ? tr("interrupted") : tr("scan done"),
                                          std::to_string(found), std::to_string(invalid),
                                          std::to_string(asked), secondsText};
    run.out.note(
        invalid == 1
            ? tr("%1: %2 gauge(s) found, %3 invalid reply, %4 request(s) in %5 s", counts)
            : tr("%1: %2 gauge(s) found, %3 invalid replies, %4 request(s) in %5 s", counts));
    if (stopped)
        return exit_status::kInterrupted;
    if (found > 0)
        return exit_status::kDone;
    return invalid > 0 ? exit_status::kInvalid : exit_status::kNoReplyOrCheck;
}
