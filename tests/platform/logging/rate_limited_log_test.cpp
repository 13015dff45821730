/*
 * Checks a log that writes the first five lines of a burst as they are, counts the rest and
 * reports the count in one summary per 10 s interval. Lines go through the global log sink, which
 * the fixture swaps for one in memory, and time comes from a virtual clock. Advancing the clock
 * alone is not enough: the event loop has to be drained before a due summary shows up in the sink.
 */
#include "platform/logging/rate_limited_log.h"

#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

class RateLimitedLogTest : public ::testing::Test
{
protected:
    // The sink is global to the process, so TearDown has to take it out again or the next test
    // would log into this one's.
    void SetUp() override { setLogSink(m_sink); }
    void TearDown() override { setLogSink(nullptr); }

    std::unique_ptr<RateLimitedLog> makeLog()
    {
        return std::make_unique<RateLimitedLog>(
            Logger(QStringLiteral("dns")), LogLevel::notice, QStringLiteral("refused"), &m_clock);
    }

    // Moves time on and lets the summaries that fall due be written.
    void advance(std::chrono::milliseconds step)
    {
        m_clock.advance(step);
        test::drainEvents();
    }

    // Empties the sink as it reads, so each check sees only the lines since the one before.
    QStringList takeLines()
    {
        const QStringList lines = m_sink->messages();
        m_sink->clear();
        return lines;
    }

    std::shared_ptr<MemoryLogSink> m_sink = std::make_shared<MemoryLogSink>();
    // Each log holds a pointer to this clock. Logs are locals of the tests and so end before the
    // fixture does.
    VirtualClock m_clock;
};

TEST_F(RateLimitedLogTest, AFloodGivesTheFirstLinesThenOneSummaryPerInterval)
{
    auto log = makeLog();
    for (int i = 0; i < 1000; ++i)
        log->write(QStringLiteral("refused %1").arg(i));
    // 1000 lines come, 5 are written, and the other 995 wait for the summary.
    EXPECT_EQ(takeLines(), (QStringList {"refused 0", "refused 1", "refused 2", "refused 3", "refused 4"}));

    advance(9s);
    EXPECT_EQ(takeLines(), QStringList()) << "the interval is not over";
    advance(1s);
    EXPECT_EQ(takeLines(), QStringList {"refused: 995 more in the last 10 s"});

    // Still coming: nothing verbatim, one summary at the end of the interval.
    for (int i = 0; i < 50; ++i)
        log->write(QStringLiteral("again"));
    // The flood carried over from the interval before, so all 50 are counted and not even the
    // first five are written.
    advance(10s);
    EXPECT_EQ(takeLines(), QStringList {"refused: 50 more in the last 10 s"});

    // A quiet interval ends the flood: the next line is written again.
    advance(10s);
    EXPECT_EQ(takeLines(), QStringList());
    advance(30s);
    log->write(QStringLiteral("later"));
    EXPECT_EQ(takeLines(), QStringList {"later"});
}

TEST_F(RateLimitedLogTest, LinesSpreadOverIntervalsAreAllWritten)
{
    auto log = makeLog();
    for (int interval = 0; interval < 3; ++interval) {
        for (int i = 0; i < 5; ++i)
            log->write(QStringLiteral("line"));
        advance(10s);
    }
    // Five per interval is just within the limit: 3 x 5 = 15 lines, and no summary among them
    // because nothing was held back.
    EXPECT_EQ(takeLines().size(), 15);
}

// One user's flood neither hides another user's lines nor is summed with them.
TEST_F(RateLimitedLogTest, EachUsersLinesAreCountedApart)
{
    auto log = makeLog();
    for (int i = 0; i < 100; ++i)
        log->write(65534, QStringLiteral("refused %1").arg(i));
    log->write(1000, QStringLiteral("refused user"));
    log->write(QStringLiteral("refused anyone"));
    const QStringList first = takeLines();
    // Five of the 100 lines of uid 65534, one of uid 1000 and one without a uid. The last two are
    // written although the first count is already used up.
    EXPECT_EQ(first.size(), 7);
    EXPECT_EQ(first.mid(5), (QStringList {"refused user", "refused anyone"}));

    advance(10s);
    // Only the uid that had lines held back gets a summary: 100 - 5 = 95.
    EXPECT_EQ(takeLines(), QStringList {"refused uid=65534: 95 more in the last 10 s"});
    for (int i = 0; i < 3; ++i)
        log->write(65534, QStringLiteral("again"));
    advance(10s);
    // Three is below the limit of five, but this uid is still in its flood, so they are counted
    // instead of written.
    EXPECT_EQ(takeLines(), QStringList {"refused uid=65534: 3 more in the last 10 s"});
    log.reset();
    test::drainEvents();
}

TEST_F(RateLimitedLogTest, LinesHeldBackWhenItGoesAwayAreCounted)
{
    auto log = makeLog();
    for (int i = 0; i < 8; ++i)
        log->write(QStringLiteral("line"));
    // The clock never moves here, so the summary can only come from the log's end: 8 lines are 5
    // written and 3 held, which makes 6 with the summary.
    log.reset();
    test::drainEvents();
    const auto lines = takeLines();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.last(), QStringLiteral("refused: 3 more in the last 10 s"));
    // The log must not leave its wait for the end of the interval behind on the clock.
    EXPECT_EQ(m_clock.pendingSleeps(), 0);
}

} // namespace
} // namespace vantrel
