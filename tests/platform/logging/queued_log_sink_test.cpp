#include "platform/logging/queued_log_sink.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A journal that takes lines only as the test lets it.
class GatedSink final : public LogSink
{
public:
    void write(LogLevel, const QString&, const QString& message) override
    {
        std::unique_lock lock(m_mutex);
        m_blockedOn = message;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_permits != 0; });
        if (m_permits > 0)
            --m_permits;
        m_blockedOn.reset();
        m_lines.append(message);
    }

    // Takes `count` more lines; -1 takes every line from now on.
    void allow(int count)
    {
        {
            std::lock_guard lock(m_mutex);
            m_permits = count < 0 ? -1 : m_permits + count;
        }
        m_changed.notify_all();
    }

    // A guard against a hang, not a measure.
    bool waitUntilBlockedOn(const QString& message)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [&] { return m_blockedOn == message; });
    }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_permits = 0;
    std::optional<QString> m_blockedOn;
    QStringList m_lines;
};

QString line(int i)
{
    return QStringLiteral("line %1").arg(i);
}

// Writes lines `from` to `to` from another thread; false when that thread waited for the journal.
bool writeWithoutWaiting(QueuedLogSink& sink, int from, int to)
{
    auto writing = std::async(std::launch::async, [&] {
        for (int i = from; i <= to; ++i)
            sink.write(LogLevel::notice, QStringLiteral("dns"), line(i));
    });
    // A guard against a hang, not a measure: writing takes no time unless it waits for the journal.
    return writing.wait_for(60s) == std::future_status::ready;
}

// The journal gets stuck twice while lines come; the lines that find the queue full are counted where they were.
TEST(QueuedLogSink, WritersNeverWaitForTheJournalAndWhatDidNotFitIsCountedInItsPlace)
{
    auto journal = std::make_shared<GatedSink>();
    {
        QueuedLogSink sink(journal, 3);
        // The sink's end waits for the journal: a failed step must not leave it stuck.
        const auto unstick = qScopeGuard([&] { journal->allow(-1); });
        ASSERT_TRUE(writeWithoutWaiting(sink, 0, 0));
        ASSERT_TRUE(journal->waitUntilBlockedOn(line(0)));
        ASSERT_TRUE(writeWithoutWaiting(sink, 1, 4)) << "line 4 finds three waiting";
        journal->allow(1);
        ASSERT_TRUE(journal->waitUntilBlockedOn(line(1))) << "the thread took the three";
        ASSERT_TRUE(writeWithoutWaiting(sink, 5, 9)) << "lines 8 and 9 find three waiting";
    }
    const auto dropped = [](int count) { return QStringLiteral("log lines dropped count=%1").arg(count); };
    EXPECT_EQ(journal->lines(), (QStringList {line(0), line(1), line(2), line(3), dropped(1), line(5), line(6),
                                    line(7), dropped(2)}));
}

TEST(QueuedLogSink, LinesStillWaitingAreWrittenWhenItGoes)
{
    auto journal = std::make_shared<GatedSink>();
    {
        QueuedLogSink sink(journal);
        journal->allow(-1);
        for (int i = 0; i < 100; ++i)
            sink.write(LogLevel::notice, QStringLiteral("dns"), QStringLiteral("line %1").arg(i));
    }
    const QStringList lines = journal->lines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.last(), QStringLiteral("line 99"));
}

} // namespace
} // namespace vantrel
