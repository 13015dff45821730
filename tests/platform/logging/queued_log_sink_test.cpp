#include "platform/logging/queued_log_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// A journal that takes no line until it is opened.
class GatedSink final : public LogSink
{
public:
    void write(LogLevel, const QString&, const QString& message) override
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
        m_lines.append(message);
    }

    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
    QStringList m_lines;
};

TEST(QueuedLogSink, WritersNeverWaitForTheJournalAndWhatDidNotFitIsCounted)
{
    constexpr int kWritten = 10;
    auto journal = std::make_shared<GatedSink>();
    {
        QueuedLogSink sink(journal, 3);
        auto writing = std::async(std::launch::async, [&sink] {
            for (int i = 0; i < kWritten; ++i)
                sink.write(LogLevel::notice, QStringLiteral("dns"), QStringLiteral("line %1").arg(i));
        });
        // A guard against a hang, not a measure: writing takes no time unless it waits for the journal.
        const bool wrote = writing.wait_for(60s) == std::future_status::ready;
        journal->open();
        ASSERT_TRUE(wrote) << "a writer waited for the journal";
    }

    // Three wait at most; the thread may have taken up to three more before it got stuck in the journal.
    const QStringList lines = journal->lines();
    ASSERT_GE(lines.size(), 4);
    ASSERT_LE(lines.size(), 7);
    const int kept = int(lines.size()) - 1;
    for (int i = 0; i < kept; ++i)
        EXPECT_EQ(lines.at(i), QStringLiteral("line %1").arg(i));
    EXPECT_EQ(lines.last(), QStringLiteral("log lines dropped count=%1").arg(kWritten - kept));
}

TEST(QueuedLogSink, LinesStillWaitingAreWrittenWhenItGoes)
{
    auto journal = std::make_shared<GatedSink>();
    journal->open();
    {
        QueuedLogSink sink(journal);
        for (int i = 0; i < 100; ++i)
            sink.write(LogLevel::notice, QStringLiteral("dns"), QStringLiteral("line %1").arg(i));
    }
    const QStringList lines = journal->lines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.last(), QStringLiteral("line 99"));
}

} // namespace
} // namespace vantrel
