#pragma once

#include "platform/logging/logger.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel {

// Writes lines through another sink from a thread of its own, so that no writer waits for the journal or a
// pipe that is slow to take them. At most `capacity` lines wait besides those being written; more are dropped
// and counted, and the count is written where they would have been.
class QueuedLogSink final : public LogSink
{
public:
    explicit QueuedLogSink(std::shared_ptr<LogSink> target, std::size_t capacity = 4096);
    // Writes what waits, then ends its thread.
    ~QueuedLogSink() override;
    QueuedLogSink(const QueuedLogSink&) = delete;
    QueuedLogSink& operator=(const QueuedLogSink&) = delete;

    void write(LogLevel level, const QString& category, const QString& message) override;

private:
    struct Line
    {
        LogLevel level;
        QString category;
        QString message;
        // Lines dropped between the one before and this one.
        std::size_t droppedBefore;
    };

    void run();
    void writeDropped(std::size_t count);

    std::shared_ptr<LogSink> m_target;
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_waiting;
    std::deque<Line> m_lines;
    // Dropped since the last line that was queued.
    std::size_t m_dropped = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vantrel
