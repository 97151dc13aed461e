#include "cli/commands/pour_count.h"
#include "cli/commands/outcome_message.h"
#include "cli/output/translate.h"

#include "cli/exit_status.h"
#include "cli/interrupt.h"
#include "cli/line/terminal.h"
#include "cli/output/number_text.h"

#include <chrono>
#include <cstdio>

namespace {
// Without a terminal the progress is a plain line, no more often than this.
constexpr std::chrono::seconds kPlainProgressEvery{2};

// The intensity so far, by the same rule as the check's verdict.
std::optional<double> intensityOf(const TipRecord& record, const Funnel& funnel) {
    if (record.tips < 2 || !record.firstTipMs || *record.lastTipMs <= *record.firstTipMs)
        return std::nullopt;
    return (record.tips - 1) * funnel.resolutionMm /
           (double(*record.lastTipMs - *record.firstTipMs) / 60000.0);
}

class Progress {
public:
    explicit Progress(std::FILE* err) : m_err(err), m_terminal(isTerminal(err)) {}

    void show(const TipRecord& record, const Funnel& funnel) {
        const auto now = std::chrono::steady_clock::now();
        if (!m_terminal && (record.tips == m_shownTips || now < m_nextPlain))
            return;
        m_shownTips = record.tips;
        m_nextPlain = now + kPlainProgressEvery;
        const auto intensity = intensityOf(record, funnel);
        std::fprintf(m_err, "%s%u tips  %s mm  %s mm/min%s", m_terminal ? "\r" : "", record.tips,
                     fixed(record.tips * funnel.resolutionMm, 1).c_str(),
                     intensity ? fixed(*intensity, 1).c_str() : "-", m_terminal ? "\033[K" : "\n");
        std::fflush(m_err);
        m_drawn = m_terminal;
    }
    void end() {
        if (m_drawn)
            std::fputs("\r\033[K", m_err);
        m_drawn = false;
    }

private:
    std::FILE* m_err;
    bool m_terminal;
    bool m_drawn = false;
    std::uint32_t m_shownTips = 0;
    std::chrono::steady_clock::time_point m_nextPlain{};
};
} // namespace

PourCount countPour(CommandRun& run, std::uint16_t startCount, const Funnel& funnel,
                    double settleSeconds) {
    const Request query = dataQuery(static_cast<std::uint8_t>(run.options.address), 3, 0, 1);
    TipCounter counter(startCount);
    Progress progress(run.out.err());
    const auto settle = std::chrono::duration<double>(settleSeconds);
    const auto start = LineClock::now();
    // The start count was read just before: the gauge was heard then.
    auto lastHeard = start;
    auto lastTip = start;
    auto next = start;
    bool missing = false;
    const auto failed = [&](int status, const std::string& problem, const std::string& shown) {
        progress.end();
        run.out.note(shown);
        return PourCount{status, counter.record(), problem};
    };
    while (counter.record().tips == 0 || lastHeard - lastTip < settle) {
        next += kPollEvery;
        run.link.idleUntil(next);
        if (interrupted())
            break;
        const Outcome outcome = run.link.exchange(query);
        if (outcome.result == Outcome::Result::Interrupted)
            break;
        if (outcome.result == Outcome::Result::LineFailed)
            return failed(exit_status::kPort, "polling the rain count: " + describeOutcome(outcome),
                          tr("%1: %2", {tr("polling the rain count"), outcomeMessage(outcome)}));
        const auto now = LineClock::now();
        const bool replied =
            outcome.result == Outcome::Result::Reply && !outcome.reading.registers.empty();
        // A count of no value (65535) says nothing of the tips either.
        if (!replied || outcome.reading.registers.front() == kNoValue) {
            const double silent = std::chrono::duration<double>(now - lastHeard).count();
            if (silent > settleSeconds && !replied)
                return failed(exit_status::kNoReplyOrCheck,
                              "no reply for " + fixed(silent, 1) + " s during the pour",
                              tr("no reply from the gauge for %1 s during the pour: the tips' "
                                 "times are lost; the pour is not counted",
                                 {fixed(silent, 1)}));
            if (silent > settleSeconds)
                return failed(exit_status::kInvalid,
                              "no count (65535) for " + fixed(silent, 1) + " s during the pour",
                              tr("the rain count read no value (65535) for %1 s during the pour; "
                                 "the pour is not counted",
                                 {fixed(silent, 1)}));
            if (!missing && !replied) {
                progress.end();
                run.out.note(
                    tr("polling the rain count: %1 (still polling)", {outcomeMessage(outcome)}));
            }
            missing = !replied;
            continue;
        }
        missing = false;
        lastHeard = now;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        if (counter.add({ms, outcome.reading.registers.front()}) > 0)
            lastTip = now;
        if (const auto& back = counter.record().stepBack) {
            const std::string from = std::to_string(back->first);
            const std::string to = std::to_string(back->second);
            return failed(exit_status::kNoReplyOrCheck,
                          "the count stepped back from " + from + " to " + to +
                              " during the pour: the gauge was cleared or reset",
                          tr("the rain count stepped back from %1 to %2 during the pour: the "
                             "gauge was cleared or reset; the pour is not counted",
                             {from, to}));
        }
        progress.show(counter.record(), funnel);
    }
    progress.end();
    return {interrupted() ? exit_status::kInterrupted : exit_status::kDone, counter.record(), {}};
}
