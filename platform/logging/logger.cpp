/*
 * Holds the process's one sink behind a mutex and routes log lines to it. A logger fetches the
 * sink for each line, so a replacement also reaches loggers that already exist. The in-memory sink
 * guards its own list and hands out copies.
 */
#include "platform/logging/logger.h"

#include "platform/logging/journald_log_sink.h"

#include <QStringList>

namespace vantrel {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<LogSink>& sinkSlot()
{
    static std::shared_ptr<LogSink> sink = makeSystemLogSink();
    return sink;
}

} // namespace

void setLogSink(std::shared_ptr<LogSink> sink)
{
    std::lock_guard lock(sinkMutex());
    // A null sink brings the system sink back, so the slot is never left empty.
    sinkSlot() = sink ? std::move(sink) : makeSystemLogSink();
}

std::shared_ptr<LogSink> logSink()
{
    std::lock_guard lock(sinkMutex());
    return sinkSlot();
}

void Logger::write(LogLevel level, const QString& message) const
{
    // The mutex is released before the write, and the returned pointer keeps the sink alive if it
    // is replaced meanwhile.
    logSink()->write(level, m_category, message);
}

void MemoryLogSink::write(LogLevel level, const QString& category, const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_entries.append({level, category, message});
}

QList<MemoryLogSink::Entry> MemoryLogSink::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

QStringList MemoryLogSink::messages() const
{
    std::lock_guard lock(m_mutex);
    QStringList out;
    for (const auto& e : m_entries)
        out.append(e.message);
    return out;
}

void MemoryLogSink::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace vantrel
