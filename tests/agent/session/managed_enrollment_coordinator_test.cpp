/*
 * Drives the managed enrollment coordinator through whole runs on virtual time, then checks its
 * decision table and the request built from a configuration. The coordinator reads the link flag
 * and the configuration through callbacks into the fixture, so a test changes either one by
 * assigning a member while a run sleeps. A run moves on only when events are drained or the clock
 * advances, and the fake enroller notes the virtual time of each attempt. The retry timelines are
 * the sums of the waits in the decision table.
 */
#include "agent/session/managed_enroll_request.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/session/platform_texts.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QList>

#include <gtest/gtest.h>

#include <deque>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using ManagedAgentConfig::State;
using Phase = ManagedEnrollmentCoordinator::Phase;
using Failure = ManagedEnrollmentDecision::Failure;

// Complete enough to be ready: a token, a user name, and an e-mail as the identity. Changing only
// the token gives a configuration that compares as different.
ManagedEnrollmentConfig config(const char* token = "tok")
{
    return {QString::fromLatin1(token), QStringLiteral("alice"), std::nullopt, QStringLiteral("a@x.io"), std::nullopt,
        std::nullopt};
}

// A failed reply is permanent unless the caller marks it as transient.
AgentEnrollReply reply(AgentEnrollReply::Outcome outcome, bool transient = false,
    std::optional<QString> code = std::nullopt, std::optional<QString> message = std::nullopt)
{
    return AgentEnrollReply {outcome, std::move(code), std::move(message), transient};
}

// Answers enrollment calls from a script (no answer once it runs out) and records when each came.
class FakeEnroller final : public ManagedEnroller
{
public:
    explicit FakeEnroller(VirtualClock& clock)
        : m_clock(clock)
    { }

    // An empty entry means no answer, the same as a script that has run out; the coordinator
    // counts both as transient failures.
    std::deque<std::optional<AgentEnrollReply>> answers;
    QList<std::chrono::milliseconds> callTimes;
    QList<ManagedEnrollmentConfig> configs;
    // Runs at each call, before it answers.
    std::function<void()> onCall;

    QCoro::Task<std::optional<AgentEnrollReply>> enroll(ManagedEnrollmentConfig config) override
    {
        // The call is recorded before the hook runs, so a hook that looks at the number of
        // configurations finds the current call included.
        callTimes.append(m_clock.elapsed());
        configs.append(config);
        if (onCall)
            onCall();
        if (answers.empty())
            co_return std::nullopt;
        // Copied out before the pop destroys the queued element.
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    }

private:
    VirtualClock& m_clock;
};

// Lets a test start a run without awaiting it: the coroutine starts at once and goes on after its
// returned task is dropped. The result stays empty until the run ends, which is how callers tell
// waiting from finished. The pointer must stay valid until then.
QCoro::Task<> storeResult(QCoro::Task<bool> task, std::optional<bool>* out)
{
    *out = co_await task;
}

class ManagedEnrollmentCoordinatorTest : public ::testing::Test
{
protected:
    ManagedEnrollmentCoordinatorTest() { m_enroller = std::make_shared<FakeEnroller>(m_clock); }

    std::unique_ptr<ManagedEnrollmentCoordinator> makeCoordinator()
    {
        // The callbacks read the members at each call, not a copy made here, so a later assignment
        // is seen by a coordinator that already exists. They also tie the coordinator's life to
        // that of the fixture.
        return std::make_unique<ManagedEnrollmentCoordinator>(
            [this] { return m_linked; }, [this] { return m_config; }, m_enroller, &m_clock);
    }

    // Runs to the end, advancing virtual time whenever the run sleeps.
    bool runToEnd(ManagedEnrollmentCoordinator& coordinator)
    {
        std::optional<bool> result;
        storeResult(coordinator.run(), &result);
        // The limit turns a run that never ends into a failed test instead of a hang. Draining
        // comes first so that the run can reach its next sleep or finish, and time moves only
        // while something sleeps. The waits are whole seconds, so steps of one second meet each
        // wake-up and the recorded times stay exact.
        for (int step = 0; !result && step < 1000; ++step) {
            test::drainEvents();
            if (!result && m_clock.pendingSleeps() > 0)
                m_clock.advance(1s);
        }
        EXPECT_TRUE(result) << "the run never ended";
        return result.value_or(false);
    }

    // The clock comes first because the enroller and the coordinators hold on to it by reference
    // or pointer.
    VirtualClock m_clock;
    std::shared_ptr<FakeEnroller> m_enroller;
    bool m_linked = false;
    State m_config = State::ready(config());
};

TEST_F(ManagedEnrollmentCoordinatorTest, CreationTakesThePhaseThatTheStateCallsFor)
{
    const struct
    {
        const char* name;
        bool linked;
        State state;
        Phase phase;
    } cases[] = {
        {"linked", true, State::ready(config()), Phase::idle()},
        {"ready", false, State::ready(config()), Phase::enrolling()},
        {"unmanaged", false, State::unmanaged(), Phase::idle()},
        {"incomplete", false, State::incomplete(ManagedConfigGap::identity),
            Phase::incomplete(ManagedConfigGap::identity)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_linked = c.linked;
        m_config = c.state;
        const auto coordinator = makeCoordinator();
        // The phase is already right after construction, before any run or event. A link outranks
        // a ready configuration: the first case is idle, where the same state without a link is
        // enrolling.
        EXPECT_EQ(coordinator->phase(), c.phase);
        EXPECT_EQ(coordinator->state(), c.state);
        EXPECT_EQ(coordinator->isProvisioning(), c.state.config() && !c.linked);
    }
}

TEST_F(ManagedEnrollmentCoordinatorTest, EnrolledOrAlreadyEnrolledEndsIdle)
{
    for (const auto outcome : {AgentEnrollReply::Outcome::enrolled, AgentEnrollReply::Outcome::alreadyEnrolled}) {
        m_enroller->answers = {reply(outcome)};
        const auto coordinator = makeCoordinator();
        int phaseChanges = 0;
        // Connected after creation, so the starting phase is not counted; the single change is the
        // one from enrolling to idle.
        QObject::connect(coordinator.get(), &ManagedEnrollmentCoordinator::phaseChanged, [&] { ++phaseChanges; });
        EXPECT_TRUE(runToEnd(*coordinator));
        EXPECT_EQ(coordinator->phase(), Phase::idle());
        EXPECT_FALSE(coordinator->lastFailure());
        EXPECT_EQ(phaseChanges, 1);
    }
    // Both passes share one enroller, so its record holds one call from each.
    EXPECT_EQ(m_enroller->configs, (QList<ManagedEnrollmentConfig> {config(), config()}));
}

TEST_F(ManagedEnrollmentCoordinatorTest, FourTransientFailuresFollowTheRetryTimelineThenWaitForNetwork)
{
    // Only two answers are scripted, so the third and fourth attempts get none. All four count as
    // transient, whether the daemon was silent or said so itself.
    m_enroller->answers = {std::nullopt, reply(AgentEnrollReply::Outcome::failed, true)};
    const auto coordinator = makeCoordinator();
    EXPECT_FALSE(runToEnd(*coordinator));
    // The waits of 2, 8 and 30 seconds add up: 0, 2, 2 + 8 = 10, 10 + 30 = 40.
    EXPECT_EQ(m_enroller->callTimes, (QList<std::chrono::milliseconds> {0s, 2s, 10s, 40s}));
    EXPECT_EQ(coordinator->phase(), Phase::waitingForNetwork());
    EXPECT_EQ(coordinator->lastFailure(), Failure::transient(config(), 4));
    // Waiting for the network still counts as provisioning, since the device has a configuration
    // and no link.
    EXPECT_TRUE(coordinator->isProvisioning());

    // Used-up retries skip until the failure is cleared.
    EXPECT_FALSE(runToEnd(*coordinator));
    EXPECT_EQ(m_enroller->callTimes.size(), 4);
    // Clearing the failure also drops its attempt count, so the next run enrolls at once.
    coordinator->clearLastFailure();
    m_enroller->answers = {reply(AgentEnrollReply::Outcome::enrolled)};
    EXPECT_TRUE(runToEnd(*coordinator));
    EXPECT_EQ(coordinator->phase(), Phase::idle());
}

TEST_F(ManagedEnrollmentCoordinatorTest, PermanentFailuresShowTheirTextAndAreNotRetried)
{
    // The fallback text. A rejected token has its own text and hides the daemon's message; another
    // code shows the message unless it is empty; without a code the message is ignored.
    const QString generic = platformText(PlatformText::managedSetupFailed);
    const struct
    {
        const char* name;
        std::optional<QString> code;
        std::optional<QString> message;
        QString text;
    } cases[] = {
        {"rejected token", QStringLiteral("unauthorized"), QStringLiteral("nope"),
            platformText(PlatformText::enrollmentTokenRejected)},
        {"other code with a message", QStringLiteral("seat_limit"), QStringLiteral("No seats left."),
            QStringLiteral("No seats left.")},
        {"other code, empty message", QStringLiteral("seat_limit"), QString(), generic},
        {"no code but a message", std::nullopt, QStringLiteral("ignored"), generic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The enroller is shared by the cases, so its record is cleared to make the count of one
        // hold for each.
        m_enroller->callTimes.clear();
        m_enroller->answers = {reply(AgentEnrollReply::Outcome::failed, false, c.code, c.message)};
        const auto coordinator = makeCoordinator();
        EXPECT_FALSE(runToEnd(*coordinator));
        EXPECT_EQ(coordinator->phase(), Phase::failed(c.text));
        EXPECT_EQ(coordinator->lastFailure(), Failure::permanent(config()));
        // A second run makes no call and leaves the failure text in place.
        EXPECT_FALSE(runToEnd(*coordinator));
        EXPECT_EQ(coordinator->phase(), Phase::failed(c.text));
        EXPECT_EQ(m_enroller->callTimes.size(), 1);
    }
}

TEST_F(ManagedEnrollmentCoordinatorTest, LinkedOrSuppressedRunsEnrollNothingAndSettleToIdle)
{
    {
        const auto coordinator = makeCoordinator();
        ASSERT_EQ(coordinator->phase(), Phase::enrolling());
        // The link appears after creation, when the phase is already enrolling, so the run itself
        // has to settle it to idle. The result is false because this run enrolled nothing, not
        // because something failed.
        m_linked = true;
        EXPECT_FALSE(runToEnd(*coordinator));
        EXPECT_EQ(coordinator->phase(), Phase::idle());
    }
    {
        // The first block left the flag set; without this reset the link, not the suppression,
        // would stop the run.
        m_linked = false;
        const auto coordinator = makeCoordinator();
        coordinator->suppress();
        EXPECT_FALSE(runToEnd(*coordinator));
        EXPECT_EQ(coordinator->phase(), Phase::idle());
        EXPECT_TRUE(coordinator->suppressed());
    }
    EXPECT_TRUE(m_enroller->callTimes.isEmpty());
}

TEST_F(ManagedEnrollmentCoordinatorTest, AnIncompleteProfileIsReportedWithoutCallingTheDaemon)
{
    const auto coordinator = makeCoordinator();
    // Changed after creation, so the run must read the configuration again instead of using the
    // state it was created with.
    m_config = State::incomplete(ManagedConfigGap::name);
    EXPECT_FALSE(runToEnd(*coordinator));
    EXPECT_EQ(coordinator->phase(), Phase::incomplete(ManagedConfigGap::name));
    EXPECT_EQ(coordinator->state(), m_config);
    EXPECT_TRUE(m_enroller->callTimes.isEmpty());
}

TEST_F(ManagedEnrollmentCoordinatorTest, AProfileChangedDuringARetryWaitIsEnrolledAtOnce)
{
    m_enroller->answers = {std::nullopt, reply(AgentEnrollReply::Outcome::enrolled)};
    const auto coordinator = makeCoordinator();
    std::optional<bool> result;
    storeResult(coordinator->run(), &result);
    test::drainEvents();
    // Makes sure that the first attempt is over and the run is in its wait before the profile
    // changes; otherwise the change could reach the first call.
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    m_config = State::ready(config("tok-2"));
    m_clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(*result);
    // The new profile is tried when the wait already under way ends, at 2 s, with no further
    // delay.
    EXPECT_EQ(m_enroller->callTimes, (QList<std::chrono::milliseconds> {0s, 2s}));
    EXPECT_EQ(m_enroller->configs, (QList<ManagedEnrollmentConfig> {config(), config("tok-2")}));
}

TEST_F(ManagedEnrollmentCoordinatorTest, AChangedProfileStartsItsAttemptsFromOne)
{
    // Switches the profile during the second attempt, while the call still carries the old token.
    // That failure belongs to the old configuration, so the next decision ignores it and enrolls
    // the new one without a wait. The size equals 2 only once, so the switch happens once.
    m_enroller->onCall = [this] {
        if (m_enroller->configs.size() == 2)
            m_config = State::ready(config("tok-2"));
    };
    const auto coordinator = makeCoordinator();
    EXPECT_FALSE(runToEnd(*coordinator));
    // tok: at once and after 2 s; tok-2 right after, then after 2, 8 and 30 s.
    EXPECT_EQ(m_enroller->callTimes, (QList<std::chrono::milliseconds> {0s, 2s, 2s, 4s, 12s, 42s}));
    // The count is that of the new token alone, although six calls were made in all.
    EXPECT_EQ(coordinator->lastFailure(), Failure::transient(config("tok-2"), 4));
}

TEST_F(ManagedEnrollmentCoordinatorTest, ALinkMadeDuringARetryWaitEndsTheRun)
{
    const auto coordinator = makeCoordinator();
    std::optional<bool> result;
    storeResult(coordinator->run(), &result);
    test::drainEvents();
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    // The link comes from elsewhere while the run sleeps. After waking, the run has to look at it
    // again before it calls, or a linked device would be enrolled a second time at 2 s.
    m_linked = true;
    m_clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    // False although the device is now linked, because the link was not this run's work.
    EXPECT_FALSE(*result);
    EXPECT_EQ(m_enroller->callTimes.size(), 1);
    EXPECT_EQ(coordinator->phase(), Phase::idle());
}

TEST_F(ManagedEnrollmentCoordinatorTest, SuppressionDuringARetryWaitEndsTheRun)
{
    const auto coordinator = makeCoordinator();
    std::optional<bool> result;
    storeResult(coordinator->run(), &result);
    test::drainEvents();
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    // Suppression must also hold for a run that has begun: no second attempt follows, and the
    // phase settles to idle instead of staying with the retry.
    coordinator->suppress();
    m_clock.advance(2s);
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_EQ(m_enroller->callTimes.size(), 1);
    EXPECT_EQ(coordinator->phase(), Phase::idle());
}

TEST_F(ManagedEnrollmentCoordinatorTest, RefreshReportsChangesAndStaysOutOfARunningRun)
{
    const auto coordinator = makeCoordinator();
    // The configuration is as it was at creation, so there is no change to report.
    EXPECT_FALSE(coordinator->refresh());

    m_config = State::incomplete(ManagedConfigGap::identity);
    EXPECT_TRUE(coordinator->refresh());
    EXPECT_EQ(coordinator->phase(), Phase::incomplete(ManagedConfigGap::identity));

    // While a run waits between retries, refresh reads nothing and a second run is refused.
    m_config = State::ready(config());
    // The task is kept, not detached, because its result is checked further down once the wait is
    // over.
    auto run = coordinator->run();
    test::drainEvents();
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    m_config = State::unmanaged();
    EXPECT_FALSE(coordinator->refresh());
    // The state is still the one the run began with, though the profile has been removed
    // meanwhile. A refresh in the middle of a run would change the state under it.
    EXPECT_EQ(coordinator->state(), State::ready(config()));
    // Ends without any advance of the clock, so the refused run does not queue behind the first.
    EXPECT_FALSE(test::runTask(coordinator->run()));

    coordinator->suppress();
    m_clock.advance(2s);
    EXPECT_FALSE(test::runTask(std::move(run)));
    EXPECT_EQ(m_enroller->callTimes.size(), 1);

    // Suppressed: the state follows the configuration, the phase does not.
    m_config = State::incomplete(ManagedConfigGap::name);
    EXPECT_TRUE(coordinator->refresh());
    EXPECT_EQ(coordinator->state(), m_config);
    EXPECT_EQ(coordinator->phase(), Phase::idle());
}

TEST_F(ManagedEnrollmentCoordinatorTest, DestroyingTheCoordinatorEndsAWaitingRun)
{
    auto coordinator = makeCoordinator();
    auto run = coordinator->run();
    test::drainEvents();
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    // Destroys the coordinator while its coroutine is suspended in the retry wait. The clock is
    // not advanced afterwards, so the destruction itself has to end the sleep, and the run must
    // then finish with false without using the destroyed object.
    coordinator.reset();
    EXPECT_FALSE(test::runTask(std::move(run)));
    EXPECT_EQ(m_enroller->callTimes.size(), 1);
}

TEST(ManagedEnrollmentDecision, Table)
{
    using D = ManagedEnrollmentDecision;
    const auto ready = State::ready(config());
    // Suppression and a link are tried with a ready configuration, which shows that they win over
    // one that would otherwise enroll. A failure counts only if it belongs to the current
    // configuration: one recorded for "old" is ignored. For the current one, the first three
    // transient failures wait 2, 8 and 30 seconds; a fourth, or a single permanent one, ends the
    // attempts.
    const struct
    {
        const char* name;
        bool suppressed;
        bool linked;
        State state;
        std::optional<Failure> lastFailure;
        D expected;
    } cases[] = {
        {"suppressed", true, false, ready, std::nullopt, D::skip()},
        {"linked", false, true, ready, std::nullopt, D::skip()},
        {"incomplete", false, false, State::incomplete(ManagedConfigGap::name), std::nullopt,
            D::report(ManagedConfigGap::name)},
        {"unmanaged", false, false, State::unmanaged(), std::nullopt, D::skip()},
        {"ready", false, false, ready, std::nullopt, D::enroll(config())},
        {"failure of another config", false, false, ready, Failure::permanent(config("old")), D::enroll(config())},
        {"first transient failure", false, false, ready, Failure::transient(config(), 1), D::waitThenRetry(2)},
        {"second transient failure", false, false, ready, Failure::transient(config(), 2), D::waitThenRetry(8)},
        {"third transient failure", false, false, ready, Failure::transient(config(), 3), D::waitThenRetry(30)},
        {"retries used up", false, false, ready, Failure::transient(config(), 4), D::skip()},
        {"permanent failure", false, false, ready, Failure::permanent(config()), D::skip()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The decision takes all its inputs as arguments, so the table needs no clock, enroller or
        // coordinator.
        EXPECT_EQ(D::decide(c.suppressed, c.linked, c.state, c.lastFailure), c.expected);
    }
}

TEST(ManagedEnrollRequest, CarriesTheConfigurationTheModelNameAndTheVersion)
{
    // The fields are given by position and the two types differ in order: the request puts the
    // model name and the version right after the token, ahead of the user fields. Distinct values
    // make a swapped pair show up.
    const ManagedEnrollmentConfig full {QStringLiteral("tok"), QStringLiteral("alice"), QStringLiteral("Alice Smith"),
        QStringLiteral("a@x.io"), QStringLiteral("ext-1"), QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301")};
    EXPECT_EQ(managedEnrollRequest(full, QStringLiteral("MacBook Pro"), QStringLiteral("1.0")),
        (ManagedEnrollRequest {QStringLiteral("tok"), QStringLiteral("MacBook Pro"), QStringLiteral("1.0"),
            QStringLiteral("alice"), QStringLiteral("Alice Smith"), QStringLiteral("a@x.io"), QStringLiteral("ext-1"),
            QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301")}));
    const auto sparse = managedEnrollRequest(config(), QStringLiteral("Computer"), QStringLiteral("1.0"));
    // Fields missing from the configuration stay absent in the request and do not become empty
    // strings.
    EXPECT_FALSE(sparse.userFullName || sparse.externalUserId || sparse.internalUserId);
    EXPECT_EQ(sparse.userEmail, QStringLiteral("a@x.io"));
}

} // namespace
} // namespace vantrel
