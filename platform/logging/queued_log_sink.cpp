/*
 * Writers append lines to a bounded queue under a mutex, and one thread takes the whole queue at
 * once and passes it to the target with the mutex released. Destruction lets that thread drain the
 * queue before joining it.
 */
#include "platform/logging/queued_log_sink.h"

namespace vantrel {

QueuedLogSink::QueuedLogSink(std::shared_ptr<LogSink> target, std::size_t capacity)
    : m_target(std::move(target))
    , m_capacity(capacity)
    , m_thread([this] { run(); })
{ }

QueuedLogSink::~QueuedLogSink()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_waiting.notify_one();
    m_thread.join();
}

void QueuedLogSink::write(LogLevel level, const QString& category, const QString& message)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_lines.size() >= m_capacity) {
            ++m_dropped;
            return;
        }
        // The line takes over the drop count: after 3 drops it carries 3, and "count=3" is written
        // just before it.
        m_lines.push_back(Line {level, category, message, std::exchange(m_dropped, 0)});
    }
    m_waiting.notify_one();
}

void QueuedLogSink::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_waiting.wait(lock, [this] { return m_stopping || !m_lines.empty() || m_dropped > 0; });
        std::deque<Line> lines = std::exchange(m_lines, {});
        // Drops counted while lines wait came after those lines, so they are left for the next
        // queued line or the next round.
        const std::size_t dropped = lines.empty() ? std::exchange(m_dropped, 0) : 0;
        if (lines.empty() && dropped == 0 && m_stopping)
            return;
        lock.unlock();
        for (const Line& line : lines) {
            writeDropped(line.droppedBefore);
            m_target->write(line.level, line.category, line.message);
        }
        writeDropped(dropped);
        lock.lock();
    }
}

void QueuedLogSink::writeDropped(std::size_t count)
{
    if (count > 0)
        m_target->write(LogLevel::error, QStringLiteral("log"), QStringLiteral("log lines dropped count=%1").arg(count));
}

} // namespace vantrel
