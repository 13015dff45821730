#pragma once

#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "platform/logging/logger.h"

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel {

// How many lines of a burst are written as given, and how long an interval of summaries is.
struct LogRateLimits
{
    int verbatim = 5;
    std::chrono::milliseconds interval {10'000};
};

// One kind of log line that others can make the process repeat (a refused peer, a dropped query, a caller's
// request). The first few of a burst are written as given; past those, one summary line per interval gives how
// many more there were, for as long as they keep coming. An interval without any line starts afresh. Lines
// written for a user are counted for that user alone, so one user's flood never hides another's lines.
// Callable from any thread; the summaries are written from the event loop of the thread whose line was the
// first one held back.
class RateLimitedLog final
{
public:
    // Summaries read "<what>: <n> more in the last <s> s", or "<what> uid=<uid>: …" for a user's lines.
    RateLimitedLog(
        Logger logger, LogLevel level, QString what, Clock* clock = &Clock::system(), LogRateLimits limits = {});
    // Writes the summaries of lines still held back.
    ~RateLimitedLog();
    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    void write(const QString& message) const;
    // A line that the user `uid` made the process write.
    void write(uint uid, const QString& message) const;

private:
    struct State;
    using Key = std::optional<uint>;

    void write(Key key, const QString& message) const;
    static QCoro::Task<> summarizeEachInterval(
        std::shared_ptr<State> state, Key key, std::chrono::milliseconds firstWait, CancelToken cancel);

    std::shared_ptr<State> m_state;
    CancelToken m_stop = CancelToken::create();
};

} // namespace vantrel
