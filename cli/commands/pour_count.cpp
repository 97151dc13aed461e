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
constexpr std::chrono::milliseconds kPollEvery{200};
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
    const auto start = LineClock::now();
    auto lastTip = start;
    auto next = start;
    bool missing = false;
    while (counter.record().tips == 0 ||
           LineClock::now() - lastTip < std::chrono::duration<double>(settleSeconds)) {
        next += kPollEvery;
        run.link.idleUntil(next);
        if (interrupted())
            break;
        const Outcome outcome = run.link.exchange(query);
        if (outcome.result == Outcome::Result::Interrupted)
            break;
        if (outcome.result == Outcome::Result::LineFailed) {
            progress.end();
            return {failureStatus(outcome, run.out, tr("polling the rain count")),
                    counter.record()};
        }
        if (outcome.result != Outcome::Result::Reply || outcome.reading.registers.empty()) {
            if (!missing) {
                progress.end();
                run.out.note(
                    tr("polling the rain count: %1 (still polling)", {outcomeMessage(outcome)}));
            }
            missing = true;
            continue;
        }
        missing = false;
        const auto now = LineClock::now();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        if (counter.add({ms, outcome.reading.registers.front()}) > 0)
            lastTip = now;
        progress.show(counter.record(), funnel);
    }
    progress.end();
    return {interrupted() ? exit_status::kInterrupted : exit_status::kDone, counter.record()};
}
