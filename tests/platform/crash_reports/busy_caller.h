#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>

#include <execinfo.h>

namespace vantrel::test {

// Where `busyUntil` was called from: return addresses outside it, which backtrace_symbols prints at the end
// of each line. The first two entries are left out: busyUntil itself, and under the address sanitizer the
// interceptor of backtrace().
struct Callers
{
    void* frames[6] {};
    int count = 0;

    bool foundIn(const QStringList& stack) const
    {
        for (int i = 2; i < count; ++i) {
            const QString address = QString::asprintf("[%p]", frames[i]);
            if (!std::any_of(stack.begin(), stack.end(), [&](const QString& line) { return line.endsWith(address); }))
                return false;
        }
        return count > 3;
    }
};

// Busy until `done`, without running an event loop; notes its callers first. False when `done` did not come
// before the ceiling.
[[gnu::noinline]] inline bool busyUntil(const std::atomic<bool>& done, Callers& callers, std::atomic<bool>& noted,
    std::chrono::milliseconds ceiling = std::chrono::seconds(60))
{
    callers.count = ::backtrace(callers.frames, 6);
    noted = true;
    const QDeadlineTimer deadline(ceiling);
    while (!done.load()) {
        if (deadline.hasExpired())
            return false;
    }
    return true;
}

} // namespace vantrel::test
