#include "platform/logging/rate_limited_log.h"

#include <mutex>
#include <optional>

namespace vantrel {

struct RateLimitedLog::State
{
    Logger logger;
    LogLevel level;
    QString what;
    Clock* clock;
    LogRateLimits limits;

    std::mutex mutex;
    // Start of the interval whose first lines are being written; none before the first line or after a
    // quiet interval.
    std::optional<std::chrono::milliseconds> intervalStart;
    int written = 0;
    // Whether lines are being held back; a summary follows at the end of each interval meanwhile.
    bool holding = false;
    int heldBack = 0;

    QString summary(int count) const
    {
        return QStringLiteral("%1: %2 more in the last %3 s")
            .arg(what)
            .arg(count)
            .arg(std::chrono::duration_cast<std::chrono::seconds>(limits.interval).count());
    }

    // Writes the interval's summary and answers whether another interval is to be watched; after a quiet
    // one, the next line is written again.
    bool closeInterval()
    {
        int count = 0;
        {
            std::lock_guard lock(mutex);
            count = std::exchange(heldBack, 0);
            if (count == 0) {
                holding = false;
                intervalStart.reset();
                written = 0;
                return false;
            }
        }
        logger.write(level, summary(count));
        return true;
    }
};

RateLimitedLog::RateLimitedLog(Logger logger, LogLevel level, QString what, Clock* clock, LogRateLimits limits)
    : m_state(std::make_shared<State>(std::move(logger), level, std::move(what), clock, limits))
{ }

RateLimitedLog::~RateLimitedLog()
{
    m_stop.cancel();
    int count = 0;
    {
        std::lock_guard lock(m_state->mutex);
        count = std::exchange(m_state->heldBack, 0);
    }
    if (count > 0)
        m_state->logger.write(m_state->level, m_state->summary(count));
}

void RateLimitedLog::write(const QString& message)
{
    State& state = *m_state;
    std::optional<std::chrono::milliseconds> startSummaries;
    {
        std::lock_guard lock(state.mutex);
        if (state.holding) {
            ++state.heldBack;
            return;
        }
        const auto now = state.clock->elapsed();
        if (!state.intervalStart || now - *state.intervalStart >= state.limits.interval) {
            state.intervalStart = now;
            state.written = 0;
        }
        if (state.written >= state.limits.verbatim) {
            state.holding = true;
            state.heldBack = 1;
            startSummaries = *state.intervalStart + state.limits.interval - now;
        } else {
            ++state.written;
        }
    }
    if (startSummaries)
        summarizeEachInterval(m_state, *startSummaries, m_stop);
    else
        state.logger.write(state.level, message);
}

QCoro::Task<> RateLimitedLog::summarizeEachInterval(
    std::shared_ptr<State> state, std::chrono::milliseconds firstWait, CancelToken cancel)
{
    auto wait = firstWait;
    for (;;) {
        // Awaited outside a condition: g++ 12 mishandles the awaited task's lifetime inside one.
        const bool elapsed = co_await state->clock->sleep(wait, cancel);
        if (!elapsed || !state->closeInterval())
            co_return;
        wait = state->limits.interval;
    }
}

} // namespace vantrel
