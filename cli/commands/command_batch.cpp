// batch: gauge after gauge on the bench, each alone on the line. Each one found gets the next
// address of the list, the coefficient and the clear, all checked by reading back; a line on
// stdout and a report row each. A gauge that fails leaves its address to the next one.
#include "cli/commands/commands.h"
#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/option_rules.h"
#include "cli/output/clock_text.h"
#include "cli/output/report_file.h"
#include "cli/output/translate.h"

#include <chrono>

namespace {
// The operator plugs and unplugs by hand: looking twice a second is soon enough.
constexpr std::chrono::milliseconds kLookEvery{500};
// Gone after this many address reads in a row without an answer: one missed reply is no
// proof, and a gauge taken for gone would be found again and moved on to the next address.
constexpr int kSilentToGo = 2;

// "4-6, 9"
std::string rangesText(const std::vector<int>& addresses) {
    std::string text;
    for (std::size_t i = 0; i < addresses.size();) {
        std::size_t j = i;
        while (j + 1 < addresses.size() && addresses[j + 1] == addresses[j] + 1)
            ++j;
        text += (text.empty() ? "" : ", ") + std::to_string(addresses[i]) +
                (j > i ? "-" + std::to_string(addresses[j]) : "");
        i = j + 1;
    }
    return text;
}

// What became of one gauge; what passed is what the report records.
struct GaugeRun {
    int sequence = 0;
    int found = 0;
    int baud = 0;
    int target = 0;
    bool moved = false;
    bool coefficientSet = false;
    bool cleared = false;
    StepOutcome outcome;
};

class Batch {
public:
    Batch(CommandRun& run, ReportWriter& report) : m_run(run), m_report(report) {}

    int run() {
        const BatchOptions& o = m_run.options.batch;
        std::size_t next = 0;
        int sequence = 0;
        while (next < o.addresses.size() && !m_stopped) {
            const int target = o.addresses[next];
            m_run.out.note(
                tr("plug in the next gauge (it gets address %1)", {std::to_string(target)}));
            GaugeRun gauge;
            if (!waitForGauge(gauge.found, gauge.baud))
                break;
            gauge.sequence = ++sequence;
            gauge.target = target;
            configure(gauge);
            if (gauge.outcome.status == exit_status::kInterrupted)
                m_stopped = true;
            printLine(gauge);
            if (!writeRow(gauge))
                return exit_status::kNoReplyOrCheck;
            if (gauge.outcome.done()) {
                ++m_passed;
                ++next;
            } else if (gauge.outcome.stateUnknown) {
                // The gauge may hold the address now: offering it again could give two
                // gauges one address.
                ++m_unknown;
                ++next;
            } else {
                ++m_failed;
            }
            if (next == o.addresses.size() || m_stopped)
                break;
            m_run.out.note(tr("unplug it"));
            if (!waitUntilGone())
                break;
        }
        const std::vector<int> unused(o.addresses.begin() + static_cast<std::ptrdiff_t>(next),
                                      o.addresses.end());
        const std::vector<std::string> counts{std::to_string(m_passed), std::to_string(m_failed),
                                              std::to_string(m_unknown)};
        std::string tally = m_stopped ? tr("interrupted: %1 passed, %2 failed", counts)
                                      : tr("batch done: %1 passed, %2 failed", counts);
        if (m_unknown)
            tally = tr("%1, %2 state unknown", {tally, counts[2]});
        m_run.out.note(tr("%1; %2", {tally, unused.empty() ? tr("every address used")
                                                           : tr("addresses not used: %1",
                                                                {rangesText(unused)})}));
        if (m_stopped)
            return exit_status::kInterrupted;
        return m_failed == 0 ? exit_status::kDone : exit_status::kNoReplyOrCheck;
    }

private:
    // Waits on the line, or beside it while its device will not open; false on Ctrl-C.
    bool waitUntil(LineClock::time_point until) {
        if (m_portGone) {
            waitUnlessStopped(until);
        } else {
            m_run.link.idleUntil(until);
        }
        if (interrupted())
            m_stopped = true;
        return !m_stopped;
    }

    // find at each rate until a gauge answers; the steps' retries do not slow the search.
    int findOnce(int& address, int& baud) {
        const Options& o = m_run.options;
        m_run.link.setTiming(o.timeoutMs, 0);
        const int status = findGauge(m_run, address, baud, false, true);
        m_run.link.setTiming(o.timeoutMs, o.retries.value_or(1));
        return status;
    }

    bool waitForGauge(int& address, int& baud) {
        bool invalidNoted = false;
        for (;;) {
            const auto cycle = LineClock::now() + kLookEvery;
            if (m_portGone && reopenLost(m_run))
                m_portGone = false;
            if (!m_portGone) {
                const int status = findOnce(address, baud);
                if (status == exit_status::kDone)
                    return true;
                if (status == exit_status::kInterrupted) {
                    m_stopped = true;
                    return false;
                }
                if (status == exit_status::kPort)
                    m_portGone = true;
                if (status == exit_status::kInvalid && !invalidNoted) {
                    invalidNoted = true;
                    m_run.out.note(tr("replies come but none is valid: more than one gauge on the "
                                      "line, or a rate not in --bauds? (still looking)"));
                }
            }
            if (!waitUntil(cycle))
                return false;
        }
    }

    bool waitUntilGone() {
        int silent = 0;
        for (;;) {
            const auto cycle = LineClock::now() + kLookEvery;
            m_run.link.setTiming(m_run.options.timeoutMs, 0);
            const Outcome outcome = m_run.link.exchange(addressRead());
            m_run.link.setTiming(m_run.options.timeoutMs, m_run.options.retries.value_or(1));
            switch (outcome.result) {
            case Outcome::Result::Interrupted:
                m_stopped = true;
                return false;
            case Outcome::Result::LineFailed:
                // The gauge took its adapter with it.
                m_portGone = true;
                return true;
            case Outcome::Result::NoReply:
                if (++silent >= kSilentToGo)
                    return true;
                break;
            default:
                silent = 0;
                break;
            }
            if (!waitUntil(cycle))
                return false;
        }
    }

    void configure(GaugeRun& gauge) {
        const BatchOptions& o = m_run.options.batch;
        auto failed = [&](const char* step, StepOutcome s) {
            if (s.problem.empty())
                s.problem = s.status == exit_status::kInterrupted ? "interrupted" : "failed";
            s.problem = std::string(step) + ": " + s.problem;
            gauge.outcome = s;
        };
        if (gauge.found != gauge.target) {
            if (StepOutcome s = moveAddress(m_run, gauge.found, gauge.target); !s.done())
                return failed("address", s);
        }
        gauge.moved = true;
        if (o.coefficient) {
            if (StepOutcome s = writeCoefficient(m_run, gauge.target, *o.coefficient); !s.done())
                return failed("coefficient", s);
            gauge.coefficientSet = true;
        }
        if (o.clear) {
            if (StepOutcome s = clearCount(m_run, gauge.target, 0); !s.done())
                return failed("clear", s);
            gauge.cleared = true;
        }
    }

    void printLine(const GaugeRun& g) {
        const bool pass = g.outcome.done();
        const std::string result = pass ? "PASS" : "FAIL";
        m_run.out.result({
            ResultField::whole("sequence", g.sequence, "gauge {}: "),
            ResultField::whole("old_address", g.found, "address {}"),
            ResultField::whole("new_address", g.target, " -> {}"),
            ResultField::whole("baud", g.baud, " at {} baud: "),
            ResultField::words("result", result, "{}"),
            ResultField::words("reason", g.outcome.problem, pass ? "" : " ({})"),
        });
    }

    bool writeRow(const GaugeRun& g) {
        const BatchOptions& o = m_run.options.batch;
        ReportRow row{{"time", isoLocalTime()},
                      {"command", "batch"},
                      {"port", m_run.portName},
                      {"baud", std::to_string(m_run.link.baud())},
                      {"sequence", std::to_string(g.sequence)},
                      {"found_address", std::to_string(g.found)},
                      {"found_baud", std::to_string(g.baud)},
                      {"result", g.outcome.done() ? "PASS" : "FAIL"},
                      {"reason", g.outcome.problem}};
        if (g.moved)
            row["new_address"] = std::to_string(g.target);
        if (g.coefficientSet)
            row["coefficient"] = std::to_string(*o.coefficient);
        if (g.cleared)
            row["cleared"] = "yes";
        std::string problem;
        if (m_report.append(row, problem))
            return true;
        // A run whose report is not on disk must not go on as if it were.
        m_run.out.note(tr("%1; the batch stops", {problem}));
        ++m_failed;
        return false;
    }

    CommandRun& m_run;
    ReportWriter& m_report;
    bool m_portGone = false;
    bool m_stopped = false;
    int m_passed = 0;
    int m_failed = 0;
    int m_unknown = 0;
};
} // namespace

void declareBatch(CLI::App& command, Options& o) {
    using namespace option_rules;
    command
        .add_option_function<std::string>(
            "--addresses",
            [&o](const std::string& text) {
                o.batch.addresses = *parseAddresses(text, kLastBatchAddress);
            },
            tr("the new addresses in turn, A-B or a list with commas (1 to 35)"))
        ->required()
        ->type_name("A-B")
        ->check(addresses(kLastBatchAddress));
    addOptional(command, "--coefficient", o.batch.coefficient,
                tr("write this coefficient (0 to 65535) to every gauge"))
        ->type_name("V")
        ->transform(wholeIn(0, 65535, tr("a coefficient is 0 to 65535")));
    command.add_flag("--clear", o.batch.clear, tr("clear every gauge's rain count"));
    command
        .add_option("--report", o.batch.report,
                    tr("append a row per gauge to this CSV file; the batch stops, status 1, at a "
                       "row the disk does not take"))
        ->required()
        ->type_name("FILE")
        ->check(notEmpty(tr("a report is a file name")));
    command.add_flag("--bom", o.batch.bom, tr("start a new report with a UTF-8 byte-order mark"));
    declareBauds(command, o, tr("rates to look at"));
    declareCsv(command, o);
}

int runBatch(CommandRun& run) {
    std::string problem;
    const auto report =
        ReportWriter::open(run.options.batch.report, run.options.batch.bom, problem);
    if (!report) {
        run.out.note(problem);
        return exit_status::kUsage;
    }
    Batch batch(run, *report);
    return batch.run();
}
