#include "platform/logging/rate_limited_log.h"

#include <map>
#include <mutex>

namespace vantrel {

struct RateLimitedLog::State
{
    // The lines of one key: written as given while they are few, then counted.
    struct Burst
    {
        // Start of the interval whose first lines are being written.
        std::chrono::milliseconds intervalStart {0};
        int written = 0;
        // Whether lines are being held back; a summary follows at the end of each interval meanwhile.
        bool holding = false;
        int heldBack = 0;
    };

    Logger logger;
    LogLevel level;
    QString what;
    Clock* clock;
    LogRateLimits limits;

    std::mutex mutex;
    // Only keys whose lines came within the last interval, or are being counted.
    std::map<Key, Burst> bursts;

    QString summary(const Key& key, int count) const
    {
        const QString subject = key ? QStringLiteral("%1 uid=%2").arg(what).arg(*key) : what;
        return QStringLiteral("%1: %2 more in the last %3 s")
            .arg(subject)
            .arg(count)
            .arg(std::chrono::duration_cast<std::chrono::seconds>(limits.interval).count());
    }

    // Writes the interval's summary for `key` and answers whether another interval is to be watched; after a
    // quiet one, the key's next line is written again.
    bool closeInterval(const Key& key)
    {
        int count = 0;
        {
            std::lock_guard lock(mutex);
            const auto burst = bursts.find(key);
            if (burst == bursts.end())
                return false;
            count = std::exchange(burst->second.heldBack, 0);
            if (count == 0) {
                bursts.erase(burst);
                return false;
            }
        }
        logger.write(level, summary(key, count));
        return true;
    }
};

RateLimitedLog::RateLimitedLog(Logger logger, LogLevel level, QString what, Clock* clock, LogRateLimits limits)
    : m_state(std::make_shared<State>(std::move(logger), level, std::move(what), clock, limits))
{ }

RateLimitedLog::~RateLimitedLog()
{
    m_stop.cancel();
    std::map<Key, State::Burst> bursts;
    {
        std::lock_guard lock(m_state->mutex);
        bursts.swap(m_state->bursts);
    }
    for (const auto& [key, burst] : bursts) {
        if (burst.heldBack > 0)
            m_state->logger.write(m_state->level, m_state->summary(key, burst.heldBack));
    }
}

void RateLimitedLog::write(const QString& message) const
{
    write(Key(), message);
}

void RateLimitedLog::write(uint uid, const QString& message) const
{
    write(Key(uid), message);
}

void RateLimitedLog::write(Key key, const QString& message) const
{
    State& state = *m_state;
    std::optional<std::chrono::milliseconds> startSummaries;
    {
        std::lock_guard lock(state.mutex);
        const auto now = state.clock->elapsed();
        if (!state.bursts.contains(key)) {
            // Users whose lines stopped an interval ago are forgotten, so only recent writers are kept.
            std::erase_if(state.bursts, [&](const auto& entry) {
                return !entry.second.holding && now - entry.second.intervalStart >= state.limits.interval;
            });
        }
        const auto [found, fresh] = state.bursts.try_emplace(key, State::Burst {now});
        State::Burst& burst = found->second;
        if (burst.holding) {
            ++burst.heldBack;
            return;
        }
        if (!fresh && now - burst.intervalStart >= state.limits.interval) {
            burst.intervalStart = now;
            burst.written = 0;
        }
        if (burst.written >= state.limits.verbatim) {
            burst.holding = true;
            burst.heldBack = 1;
            startSummaries = burst.intervalStart + state.limits.interval - now;
        } else {
            ++burst.written;
        }
    }
    if (startSummaries)
        summarizeEachInterval(m_state, key, *startSummaries, m_stop);
    else
        state.logger.write(state.level, message);
}

QCoro::Task<> RateLimitedLog::summarizeEachInterval(
    std::shared_ptr<State> state, Key key, std::chrono::milliseconds firstWait, CancelToken cancel)
{
    auto wait = firstWait;
    for (;;) {
        // Awaited outside a condition: g++ 12 mishandles the awaited task's lifetime inside one.
        const bool elapsed = co_await state->clock->sleep(wait, cancel);
        if (!elapsed || !state->closeInterval(key))
            co_return;
        wait = state->limits.interval;
    }
}

} // namespace vantrel
