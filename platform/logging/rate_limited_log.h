#pragma once

#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "platform/logging/logger.h"

#include <chrono>
#include <memory>

namespace vantrel {

// How many lines of a burst are written as given, and how long an interval of summaries is.
struct LogRateLimits
{
    int verbatim = 5;
    std::chrono::milliseconds interval {10'000};
};

// A log line that others can make the process repeat (a refused peer, a dropped query). The first few of a
// burst are written as given; past those, one summary line per interval gives how many more there were, for
// as long as they keep coming. An interval without any line starts afresh. Callable from any thread; the
// summaries are written from the event loop of the thread whose line was the first one held back.
class RateLimitedLog final
{
public:
    // Summaries read "<what>: <n> more in the last <s> s".
    RateLimitedLog(
        Logger logger, LogLevel level, QString what, Clock* clock = &Clock::system(), LogRateLimits limits = {});
    // Writes the summary of lines still held back.
    ~RateLimitedLog();
    RateLimitedLog(const RateLimitedLog&) = delete;
    RateLimitedLog& operator=(const RateLimitedLog&) = delete;

    void write(const QString& message);

private:
    struct State;
    static QCoro::Task<> summarizeEachInterval(
        std::shared_ptr<State> state, std::chrono::milliseconds firstWait, CancelToken cancel);

    std::shared_ptr<State> m_state;
    CancelToken m_stop = CancelToken::create();
};

} // namespace vantrel
