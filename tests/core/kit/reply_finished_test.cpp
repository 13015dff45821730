/*
 * Checks how a coroutine waiting on a network reply is resumed: with true when the reply finishes,
 * or with false when a time-out on the given clock comes first. ScriptedReply finishes on command,
 * VirtualClock supplies the time, and record keeps the answer in an optional that stays empty
 * while the wait goes on.
 */
#include "core/kit/reply_finished.h"
#include "tests/support/run_task.h"

#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// A reply that finishes when the test says so, with the signals and state of a real one.
class ScriptedReply final : public QNetworkReply
{
public:
    ScriptedReply() { open(QIODevice::ReadOnly); }

    void finish()
    {
        // The state is set before the signal, so a slot that asks isFinished() sees true.
        setFinished(true);
        emit finished();
    }

    void abort() override
    {
        // Without this return, aborting a finished reply would emit finished a second time.
        if (isFinished())
            return;
        setError(OperationCanceledError, QStringLiteral("Operation canceled"));
        emit errorOccurred(OperationCanceledError);
        finish();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
};

QCoro::Task<> record(QCoro::Task<bool> wait, std::optional<bool>* out)
{
    *out = co_await std::move(wait);
}

} // namespace

TEST(ReplyFinished, ResumesWithTrueInsideTheFinishedSignal)
{
    VirtualClock clock;
    const struct
    {
        const char* name;
        bool timed;
    } cases[] = {{"without a time-out", false}, {"with a time-out", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReply reply;
        std::optional<bool> result;
        record(c.timed ? replyFinished(&reply, 1000ms, &clock) : replyFinished(&reply), &result);
        test::drainEvents();
        EXPECT_FALSE(result.has_value());
        std::optional<bool> seenInSignal;
        // Qt runs slots in the order they were connected. This one is connected after the wait has
        // begun, so it copies a filled result only if the waiter was resumed earlier within the
        // same emission.
        QObject::connect(&reply, &QNetworkReply::finished, [&] { seenInSignal = result; });
        reply.finish();
        EXPECT_EQ(result, true);
        EXPECT_EQ(seenInSignal, true) << "the waiter runs before later slots of the same signal";
        test::drainEvents();
        EXPECT_EQ(clock.pendingSleeps(), 0) << "the time-out was called off";
    }
}

TEST(ReplyFinished, AFinishedReplyResumesAtOnce)
{
    VirtualClock clock;
    ScriptedReply reply;
    // The signal has gone out before either wait starts, so waiting for another one would never
    // end.
    reply.finish();
    std::optional<bool> plain, timed;
    record(replyFinished(&reply), &plain);
    record(replyFinished(&reply, 1000ms, &clock), &timed);
    EXPECT_EQ(plain, true);
    EXPECT_EQ(timed, true);
    EXPECT_EQ(clock.pendingSleeps(), 0);
}

TEST(ReplyFinished, TheTimeOutOnTheClockAnswersFalseAndALateFinishChangesNothing)
{
    VirtualClock clock;
    ScriptedReply reply;
    std::optional<bool> result;
    record(replyFinished(&reply, 1000ms, &clock), &result);
    clock.advance(999ms);
    EXPECT_FALSE(result.has_value());
    clock.advance(1ms);
    EXPECT_EQ(result, false);

    // The result is emptied so that a second resumption would show. The abort makes the reply
    // finish for the first time, after the time-out has already answered.
    result.reset();
    reply.abort();
    test::drainEvents();
    EXPECT_FALSE(result.has_value()) << "the waiter is resumed once";
}
