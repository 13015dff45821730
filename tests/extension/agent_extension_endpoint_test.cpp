/*
 * Runs the agent endpoint in process against a loopback emulator of the device service and checks
 * what a call answers and what it leaves behind. A typical test seeds the in-memory session
 * storage, builds an endpoint, runs one of its coroutines to the end, then compares the reply with
 * the stored tokens, the emulator's request counts, the recorded administrator checks and the
 * number of policy pulls. The session store, suite folder, lock folder, log sink and web origin
 * are process-wide, so the fixture sets them before each test. A session seeded later must be put
 * into the storage first and the storage then handed to the store again. Tests about overlapping
 * calls start coroutines without waiting and spin until all have recorded a result.
 */
#include "extension/agent_extension_service.h"
#include "extension/managed_enrollment.h"

#include "core/agent_extension_protocol.h"
#include "core/device_session_store.h"
#include "core/kit/build_settings.h"
#include "core/lock_folder.h"
#include "core/shared_suite.h"
#include "extension/forced_refresh_gate.h"
#include "extension/packet_tunnel_provider.h"
#include "platform/authorization/fake_admin_authority.h"
#include "platform/logging/logger.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"
#include "tests/support/tls_test_server.h"
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

// These paths are also the keys under which the emulator counts requests, delays answers and takes
// injected replies.
constexpr auto kEnroll = "/api/provisioning/enroll";
constexpr auto kToken = "/api/device-auth/token";

// The expiry is fixed, so two calls with the same strings compare equal and a table can state the
// expected tokens by value.
DeviceTokens tokens(const char* access, const char* refresh)
{
    // Whole seconds, as the hand-off's JSON carries them.
    return {
        QString::fromUtf8(access), QString::fromUtf8(refresh), QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC)};
}

// Produces the encoded message that receiveHandoff takes, so the hand-off tests pass through the
// endpoint's decoding as well.
QByteArray handoffData(const DeviceTokens& t)
{
    return encodeMessage(AgentSessionHandoff {t});
}

// The daemon's endpoint against the emulator: the session in memory, the suite and the locks in a
// temporary folder, policy pulls and administrator checks recorded.
class AgentExtensionEndpointTest : public ::testing::Test
{
protected:
    // The emulator has to listen before its origin is read for the environment variable, and both
    // must be done before a test builds an endpoint and sends a request. The blocked-host count is
    // cleared because it is static and a value set by one test would show up in another's status.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_NE(m_emulator.listenOnLoopback(), 0);
        m_emulator.state().enrollmentToken = u"org-token"_s;
        qputenv("VANTREL_WEB_ORIGIN", m_emulator.origin().toUtf8());
        setLockFolder(m_folder.filePath(u"locks"_s));
        setSharedSuiteFolder(m_folder.filePath(u"suite"_s));
        DeviceSessionStore::replaceSessionStorage(m_storage);
        DeviceSessionStore::setTokenBroker(nullptr);
        PacketTunnelProvider::lastBlockedHostCount().set(std::nullopt);
        setLogSink(m_log);
    }

    // Puts a fresh sink in place so that anything logged later does not land in this test's
    // messages. The other process-wide settings stay as they are until the next SetUp overwrites
    // them.
    void TearDown() override { setLogSink(std::make_shared<MemoryLogSink>()); }

    // Each call replaces m_authority, so its list of checks covers the latest endpoint alone. The
    // endpoint and its protection guard share that one authority, which puts the checks of both
    // into the same list. The pull callback captures the fixture, so an endpoint must not outlive
    // the test.
    AgentExtensionContext context(bool administrator, Clock* clock)
    {
        m_authority = std::make_shared<FakeAdminAuthority>(administrator);
        return AgentExtensionContext {
            [this] { ++m_pulls; }, m_authority, std::make_shared<ProtectionGuard>(m_authority), clock};
    }

    // With the default system clock the refresh window has only just begun, so this suits tests
    // that need no asked-for refresh. Tests that do need one pass m_clock or use spacedEndpoint.
    AgentExtensionEndpoint endpoint(bool administrator = true, Clock* clock = &Clock::system())
    {
        return AgentExtensionEndpoint(context(administrator, clock));
    }

    // An endpoint whose asked-for refreshes are already spaced enough to go through.
    std::unique_ptr<AgentExtensionEndpoint> spacedEndpoint(bool administrator = true)
    {
        // The endpoint is built before the clock moves because the window is counted from its
        // start. Advancing first would leave the window closed and the first asked-for refresh
        // would not be sent.
        auto e = std::make_unique<AgentExtensionEndpoint>(context(administrator, &m_clock));
        m_clock.advance(ForcedRefreshGate::spacing());
        return e;
    }

    // Counts all token requests the emulator has received so far, so a test that loops over cases
    // has to compare against the count taken before the case.
    int refreshes() const { return m_emulator.receivedCount(QString::fromLatin1(kToken)); }

    // Stores tokens that the emulator itself issued, so a refresh with them succeeds. Made-up
    // tokens passed to hold() stand for a session the service refuses.
    void holdIssued()
    {
        const auto issued = m_emulator.state().issueTokens();
        hold(DeviceTokens {issued.accessToken, issued.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)});
    }

    // Writes the session straight into the storage and then installs the storage again, so the
    // store works from the new content. Both steps are needed, in this order.
    void hold(const DeviceTokens& t)
    {
        m_storage->setStored(StoredDeviceSession {t, false});
        DeviceSessionStore::replaceSessionStorage(m_storage);
    }

    // Reads the storage itself and not the session store, which shows what was really saved. No
    // stored session and a stored session without tokens both come back as nullopt.
    std::optional<DeviceTokens> held() const
    {
        const auto stored = m_storage->stored();
        return stored ? stored->tokens : std::nullopt;
    }

    // Runs the enrollment to its end and decodes the reply. Bytes that do not decode become a
    // failure with the code "undecodable", which no test expects, so the comparison fails with a
    // readable value.
    AgentEnrollReply enroll(const AgentExtensionEndpoint& e, const QByteArray& request)
    {
        const auto reply
            = json::decode<AgentEnrollReply>(test::runTask(e.performManagedEnrollment(request, IpcPeer {})));
        return reply.value_or(AgentEnrollReply {AgentEnrollReply::Outcome::failed, u"undecodable"_s, {}, false});
    }

    // The default token equals the one SetUp gives the emulator, so the request is accepted. Tests
    // pass another token, or an empty one, to reach the error paths.
    static QByteArray enrollRequest(const char* token = "org-token")
    {
        return encodeMessage(
            ManagedEnrollRequest {QString::fromUtf8(token), u"Test Model"_s, u"1.0"_s, {}, {}, {}, {}, {}});
    }

    QTemporaryDir m_folder;
    // Stands still until a test advances it, which lets the spacing of refreshes be checked to the
    // millisecond without waiting.
    VirtualClock m_clock;
    emulator::DeviceServiceEmulator m_emulator;
    std::shared_ptr<test::MemorySessionStorage> m_storage = std::make_shared<test::MemorySessionStorage>();
    // Null until the first endpoint is built, and replaced with every further one.
    std::shared_ptr<FakeAdminAuthority> m_authority;
    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
    // Incremented by the callback in context(). Tests that loop over cases set it back to zero for
    // each case.
    int m_pulls = 0;
};

TEST_F(AgentExtensionEndpointTest, StatusReportsTheLinkTheVersionAndTheLastPullsCount)
{
    const auto e = endpoint();
    EXPECT_EQ(e.makeStatus(), (AgentExtensionStatus {false, QLatin1String(build::kBuildNumber), std::nullopt}));
    // A count that is not known is left out of the encoded status altogether; it is sent neither
    // as null nor as zero.
    EXPECT_FALSE(encodeMessage(e.makeStatus()).contains("blockedHostCount"));

    hold(DeviceTokens {QString(), u"r"_s, QDateTime::currentDateTimeUtc()});
    EXPECT_FALSE(e.makeStatus().linked) << "an empty access token is no link";

    hold(tokens("a", "r"));
    PacketTunnelProvider::lastBlockedHostCount().set(40);
    EXPECT_EQ(e.makeStatus(), (AgentExtensionStatus {true, QLatin1String(build::kBuildNumber), 40}));
}

// Adopting saves when nothing is held or when the refresh token is the held one: with a1/r1 held,
// a9/r1 is saved and the access token becomes a9. With a2/r2 held, adopting a1/r1 answers
// alreadyLinked and changes nothing, while replacing saves it. Tokens with an empty refresh token
// are invalid in both modes and leave a held session alone.
TEST_F(AgentExtensionEndpointTest, HandoffTable)
{
    struct Case
    {
        const char* name;
        HandoffMode mode;
        std::optional<DeviceTokens> before;
        QByteArray data;
        bool refusesSaves;
        SessionHandoffResult result;
        std::optional<DeviceTokens> after;
    };
    const auto mine = tokens("a1", "r1");
    const auto other = tokens("a2", "r2");
    const auto sameRefresh = tokens("a9", "r1");
    const Case cases[] = {
        {"adopt without a session", HandoffMode::adopt, {}, handoffData(mine), false, SessionHandoffResult::saved,
            mine},
        {"adopt the held refresh token", HandoffMode::adopt, mine, handoffData(sameRefresh), false,
            SessionHandoffResult::saved, sameRefresh},
        {"adopt over another session", HandoffMode::adopt, other, handoffData(mine), false,
            SessionHandoffResult::alreadyLinked, other},
        {"replace another session", HandoffMode::replace, other, handoffData(mine), false, SessionHandoffResult::saved,
            mine},
        {"brokered tokens", HandoffMode::adopt, {}, handoffData(tokens("a", "")), false, SessionHandoffResult::invalid,
            {}},
        {"replace with brokered tokens", HandoffMode::replace, other, handoffData(tokens("a", "")), false,
            SessionHandoffResult::invalid, other},
        {"not JSON", HandoffMode::adopt, {}, "tokens please", false, SessionHandoffResult::invalid, {}},
        {"storage refuses", HandoffMode::adopt, other, handoffData(tokens("a3", "r2")), true,
            SessionHandoffResult::failed, other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Saves are allowed again before seeding and refused only afterwards, so the refusal meets
        // the endpoint's own save and not the test's preparation. The refusing case hands over the
        // held refresh token r2, because a different one would end as alreadyLinked before any
        // save was tried.
        m_storage->setRefusesSaves(false);
        m_storage->setStored(c.before ? std::optional(StoredDeviceSession {c.before, false}) : std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        m_storage->setRefusesSaves(c.refusesSaves);
        m_pulls = 0;
        const auto e = endpoint();

        EXPECT_EQ(test::runTask(e.receiveHandoff(c.data, c.mode, IpcPeer {})), c.result);
        EXPECT_EQ(held(), c.after);
        // A policy pull follows a saved hand-off alone; a hand-off that changed nothing must not
        // trigger one.
        EXPECT_EQ(m_pulls, c.result == SessionHandoffResult::saved ? 1 : 0);
    }
    EXPECT_TRUE(m_log->messages().contains(u"xpc adopt: saved"_s));
    EXPECT_TRUE(m_log->messages().contains(u"xpc replace: saved"_s));
    EXPECT_TRUE(m_log->messages().contains(u"xpc adopt: alreadyLinked"_s));
}

TEST_F(AgentExtensionEndpointTest, ReplacingNeedsTheAdministratorsAuthorizationOfTheCallingProcess)
{
    const auto other = tokens("a2", "r2");
    hold(other);
    // The values are the process id, the user id and the process start time, as the checks below
    // show. The start time matters because a process id can be reused, and the two together name
    // one process.
    const IpcPeer agent {4242, 1000, 987654};

    const auto refused = endpoint(false);
    EXPECT_EQ(test::runTask(refused.receiveHandoff(handoffData(tokens("a1", "r1")), HandoffMode::replace, agent)),
        SessionHandoffResult::failed);
    EXPECT_EQ(held(), other);
    ASSERT_EQ(m_authority->checks().size(), 1);
    EXPECT_EQ(m_authority->checks().first().actionId, VantrelAgentExtensionXPC::kReplaceAccountAction);
    EXPECT_EQ(m_authority->checks().first().subject.pid, 4242);
    EXPECT_EQ(m_authority->checks().first().subject.startTime, 987654u);
    EXPECT_EQ(m_authority->checks().first().subject.uid, 1000u);

    // Building this endpoint installs a new authority, so the empty list below speaks of the
    // adoption alone. The hand-off repeats the held tokens, which makes it an adoption that saves.
    const auto adopting = endpoint(false);
    EXPECT_EQ(test::runTask(adopting.receiveHandoff(handoffData(other), HandoffMode::adopt, agent)),
        SessionHandoffResult::saved);
    EXPECT_TRUE(m_authority->checks().isEmpty()) << "adopting needs no administrator";
}

// Unlinking discards the session only where that is harmless, or for root or an administrator, who are asked
// before anything else. A refused caller may learn that the service no longer accepts the session, through the
// spaced refreshes that any caller may ask for.
TEST_F(AgentExtensionEndpointTest, UnlinkDiscardsALiveSessionOnlyForAnAdministrator)
{
    const IpcPeer user {4242, 1000, 987654};
    const IpcPeer root {1, 0, 5};
    struct Case
    {
        const char* name;
        bool session;
        bool accepted;
        IpcPeer caller;
        bool administrator;
        bool unlinked;
        int checks;
        int refreshes;
    };
    // The last two numbers trace the decision. Without a session nothing is asked or sent. Root
    // needs no check and no refresh. Any other caller costs one check: if it passes, the session
    // goes without a refresh; if it is refused, one refresh asks the service. A rejected refresh
    // means the session is dead and is discarded, an accepted one keeps it.
    const Case cases[] = {
        {"no session", false, false, user, false, true, 0, 0},
        {"a session the service no longer accepts", true, false, user, false, true, 1, 1},
        {"a live session, an administrator", true, true, user, true, true, 1, 0},
        {"a live session, no administrator", true, true, user, false, false, 1, 1},
        {"a live session, root", true, true, root, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_storage->setStored(std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        if (c.session && c.accepted)
            holdIssued();
        else if (c.session)
            hold(tokens("a", "refused"));
        // A marker that tells the two outcomes apart: unlinking resets the stored policies to an
        // empty array, while a refused unlink must leave these bytes as they are.
        openSharedSuite()->setData(suite_keys::kPoliciesJSON, "[{\"stale\":1}]");
        m_pulls = 0;
        const int refreshesBefore = refreshes();
        // The refresh window must already be open, or the rows that expect one refresh would see
        // none and a dead session could not be recognised.
        const auto e = spacedEndpoint(c.administrator);

        EXPECT_EQ(test::runTask(e->unlinkDevice(c.caller)), c.unlinked);
        // Presence is compared and not the token values, because in the refused row the successful
        // refresh has rotated the tokens while the session stays.
        EXPECT_EQ(DeviceSessionStore::currentTokens().has_value(), !c.unlinked);
        EXPECT_EQ(held().has_value(), !c.unlinked);
        EXPECT_EQ(openSharedSuite()->data(suite_keys::kPoliciesJSON),
            c.unlinked ? QByteArray("[]") : QByteArray("[{\"stale\":1}]"));
        EXPECT_EQ(m_pulls, c.unlinked ? 1 : 0);
        EXPECT_EQ(refreshes() - refreshesBefore, c.refreshes);
        ASSERT_EQ(m_authority->checks().size(), c.checks);
        if (c.checks) {
            EXPECT_EQ(m_authority->checks().first().actionId, ProtectionGuard::kLowerProtectionAction);
            EXPECT_EQ(m_authority->checks().first().prompt, AuthorizationPrompt::allowed);
            EXPECT_EQ(m_authority->checks().first().subject.pid, 4242);
        }
    }
    EXPECT_TRUE(m_log->messages().contains(u"xpc unlink"_s));
    EXPECT_TRUE(m_log->messages().contains(u"xpc unlink not authorized pid=4242 uid=1000"_s));
}

// An ask names the token the service refused: only that token, still held, is refreshed, and asks are spaced by
// the gate's window, counted from the endpoint's start.
TEST_F(AgentExtensionEndpointTest, AskedForRefreshesAreSpacedAndOnlyForTheTokenStillHeld)
{
    holdIssued();
    const auto issued = m_emulator.state().currentTokens();
    const auto e = endpoint(true, &m_clock);

    EXPECT_EQ(test::runTask(e.resolveAccessToken(issued.accessToken)).accessToken, issued.accessToken);
    EXPECT_EQ(refreshes(), 0) << "a daemon that has just started counts as having just refreshed";

    m_clock.advance(ForcedRefreshGate::spacing());
    // Asking about a token that is no longer held answers with the held one and does not use up
    // the window: the next ask is refreshed although the clock has not moved in between.
    const auto stale = test::runTask(e.resolveAccessToken(u"rotated-away"_s));
    EXPECT_EQ(refreshes(), 0);
    EXPECT_EQ(stale.state, AgentAccessReply::State::token);
    EXPECT_EQ(stale.accessToken, issued.accessToken);

    const auto renewed = test::runTask(e.resolveAccessToken(issued.accessToken));
    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(renewed.accessToken, m_emulator.state().currentTokens().accessToken);
    EXPECT_NE(renewed.accessToken, issued.accessToken);

    // The window now runs from the refresh just made. One millisecond before its end the held
    // token comes back unchanged, and at exactly the full spacing a refresh goes out again, so the
    // limit itself counts as open.
    m_clock.advance(ForcedRefreshGate::spacing() - 1ms);
    EXPECT_EQ(test::runTask(e.resolveAccessToken(*renewed.accessToken)).accessToken, renewed.accessToken);
    EXPECT_EQ(refreshes(), 1) << "within the window";
    m_clock.advance(1ms);
    EXPECT_NE(test::runTask(e.resolveAccessToken(*renewed.accessToken)).accessToken, renewed.accessToken);
    EXPECT_EQ(refreshes(), 2);

    // An ask may also name no token. Without a session it is answered unlinked, with neither a
    // token nor anything else filled in.
    DeviceSessionStore::resetSession();
    EXPECT_EQ(test::runTask(e.resolveAccessToken(std::nullopt)),
        (AgentAccessReply {AgentAccessReply::State::unlinked, std::nullopt, std::nullopt}));
}

// The caller drops the returned task and the coroutine runs on, so the string is taken by value
// and both pointers must stay valid until the answer is appended. A reply without a token is
// recorded as an empty string, which keeps the number of answers right and still fails the
// comparison.
QCoro::Task<> askRotatingFrom(const AgentExtensionEndpoint* e, QString rotatedFrom, QStringList* answers)
{
    const AgentAccessReply reply = co_await e->resolveAccessToken(rotatedFrom);
    answers->append(reply.accessToken.value_or(QString()));
}

// Asks that come while a refresh is under way wait for it and are answered its new token; none sends another.
TEST_F(AgentExtensionEndpointTest, AsksDuringARefreshJoinIt)
{
    holdIssued();
    const QString refused = m_emulator.state().currentTokens().accessToken;
    // The delay keeps the first refresh open while the other four asks are made. Without it, an
    // ask could come after the refresh had ended and would test the spacing instead of the
    // joining.
    m_emulator.setDelay(QString::fromLatin1(kToken), 300ms);
    const auto e = spacedEndpoint();

    QStringList answers;
    for (int ask = 0; ask < 5; ++ask)
        askRotatingFrom(e.get(), refused, &answers);
    ASSERT_TRUE(test::spinUntil([&] { return answers.size() == 5; }));

    EXPECT_EQ(refreshes(), 1);
    EXPECT_EQ(answers, QStringList(5, m_emulator.state().currentTokens().accessToken));
}

// Records when the unlink ends; refreshAfter does the same for a refresh. Both write to one list,
// so its order is the order in which they finished.
QCoro::Task<> unlinkAfter(const AgentExtensionEndpoint* e, QStringList* order)
{
    co_await e->unlinkDevice(IpcPeer {});
    order->append(u"unlinked"_s);
}

QCoro::Task<> refreshAfter(const AgentExtensionEndpoint* e, QString rotatedFrom, QStringList* order)
{
    co_await e->resolveAccessToken(rotatedFrom);
    order->append(u"refreshed"_s);
}

TEST_F(AgentExtensionEndpointTest, ARefreshInFlightCannotUndoAnUnlink)
{
    holdIssued();
    const auto issued = m_emulator.state().currentTokens();
    m_emulator.setDelay(QString::fromLatin1(kToken), 300ms);
    const auto e = spacedEndpoint();

    QStringList order;
    refreshAfter(e.get(), issued.accessToken, &order);
    // Waits until the emulator has received the token request, so the unlink surely starts while
    // the answer is still outstanding. The unlink has to wait for that refresh: running ahead of
    // it would let the late answer store new tokens for a device that was just unlinked.
    ASSERT_TRUE(test::spinUntil([&] { return refreshes() == 1; }));
    unlinkAfter(e.get(), &order);
    ASSERT_TRUE(test::spinUntil([&] { return order.size() == 2; }));

    EXPECT_EQ(order, (QStringList {u"refreshed"_s, u"unlinked"_s}));
    EXPECT_FALSE(held()) << "the rotated tokens were saved before the unlink, never after";
    EXPECT_FALSE(DeviceSessionStore::currentTokens());
}

TEST_F(AgentExtensionEndpointTest, EnrollBodyCutsByCharactersAndLeavesOutEmptyUserFields)
{
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s; // one character, eight code units
    // The fourth field is an empty string and two others are unset; both kinds must be missing
    // from the body. The 70 and 40 characters exceed the limits of 64 and 32 that the expectations
    // below show.
    ManagedEnrollRequest request {
        u"t"_s, QString(70, u'm'), QString(40, u'v'), u""_s, u"Ada Lovelace"_s, {}, u"x"_s, {}};
    auto body = makeEnrollBody(request);
    EXPECT_EQ(body.value(u"os"_s), QString(64, u'm'));
    EXPECT_EQ(body.value(u"extensionVersion"_s), QString(32, u'v'));
    EXPECT_EQ(body.value(u"browser"_s), u"macos"_s);
    EXPECT_EQ(body.value(u"userFullName"_s), u"Ada Lovelace"_s);
    EXPECT_EQ(body.value(u"externalUserId"_s), u"x"_s);
    EXPECT_FALSE(body.contains(u"userName"_s));
    EXPECT_FALSE(body.contains(u"userEmail"_s));
    EXPECT_FALSE(body.contains(u"internalUserId"_s));

    QString families;
    // 65 families are 520 code units. The expected cut keeps 64 whole families, 512 code units,
    // where a cut at 64 code units would keep just eight of them.
    for (int i = 0; i < 65; ++i)
        families += family;
    request.os = families;
    body = makeEnrollBody(request);
    EXPECT_EQ(body.value(u"os"_s), families.left(64 * family.size()));
}

TEST_F(AgentExtensionEndpointTest, EnrollmentOutcomes)
{
    using emulator::EmulatorReply;
    using Outcome = AgentEnrollReply::Outcome;
    // Without a fault the emulator answers the request itself. A post count of zero states that
    // the request was turned down before anything was sent.
    struct Case
    {
        const char* name;
        std::optional<EmulatorReply> fault;
        QByteArray request;
        AgentEnrollReply reply;
        int posts;
    };
    // An error envelope decides the outcome: its code and message are passed on and the failure is
    // not transient, even with status 503. Without an envelope the status counts, so 503 is
    // transient and 404 is not. A successful answer is still refused when the access token is
    // empty or the lifetime makes no sense, such as -5 seconds or 9e12 seconds, about 285,000
    // years.
    const Case cases[] = {
        {"enrolled", {}, enrollRequest(), {Outcome::enrolled, {}, {}, false}, 1},
        {"request without os", {}, R"({"enrollmentToken":"org-token","extensionVersion":"1"})",
            {Outcome::failed, u"bad_request"_s, {}, false}, 0},
        {"empty enrollment token", {}, enrollRequest(""), {Outcome::failed, u"bad_request"_s, {}, false}, 0},
        {"service error envelope", {}, enrollRequest("wrong"),
            {Outcome::failed, u"invalid_enrollment_token"_s, u"The enrollment token is not valid."_s, false}, 1},
        {"error envelope with 503", EmulatorReply::error(503, u"maintenance"_s, u"Later."_s), enrollRequest(),
            {Outcome::failed, u"maintenance"_s, u"Later."_s, false}, 1},
        {"503 without envelope", EmulatorReply::empty(503), enrollRequest(), {Outcome::failed, {}, {}, true}, 1},
        {"404 without envelope", EmulatorReply::empty(404), enrollRequest(), {Outcome::failed, {}, {}, false}, 1},
        {"empty access token",
            EmulatorReply::data(
                QJsonObject {{u"access_token"_s, u""_s}, {u"refresh_token"_s, u"r"_s}, {u"expires_in"_s, 60}}),
            enrollRequest(), {Outcome::failed, {}, {}, false}, 1},
        {"absurd lifetime",
            EmulatorReply::data(
                QJsonObject {{u"access_token"_s, u"a"_s}, {u"refresh_token"_s, u"r"_s}, {u"expires_in"_s, -5}}),
            enrollRequest(), {Outcome::failed, {}, {}, false}, 1},
        {"lifetime of centuries",
            EmulatorReply::data(
                QJsonObject {{u"access_token"_s, u"a"_s}, {u"refresh_token"_s, u"r"_s}, {u"expires_in"_s, 9e12}}),
            enrollRequest(), {Outcome::failed, {}, {}, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_storage->setStored(std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        // Clearing both makes each row independent: a fault cannot carry over, and the number of
        // posts can be compared directly.
        m_emulator.clearFaults();
        m_emulator.clearReceived();
        if (c.fault)
            m_emulator.injectReply(QString::fromLatin1(kEnroll), *c.fault);
        m_pulls = 0;

        EXPECT_EQ(enroll(endpoint(), c.request), c.reply);
        EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kEnroll)), c.posts);
        const bool enrolled = c.reply.outcome == Outcome::enrolled;
        EXPECT_EQ(held().has_value(), enrolled);
        EXPECT_EQ(m_pulls, enrolled ? 1 : 0);
    }
    // A missing code is logged as a dash. The log is not cleared between rows, so these lines may
    // come from any of them.
    EXPECT_TRUE(m_log->messages().contains(u"xpc enroll: enrolled code=- transient=false"_s));
    EXPECT_TRUE(m_log->messages().contains(u"xpc enroll: failed code=- transient=true"_s));
    for (const QString& line : m_log->messages())
        EXPECT_FALSE(line.contains(u"org-token"_s)) << "the enrollment token is never logged";
}

// A server whose certificate the machine does not trust is no passing failure: the agent is told not to
// retry. A handshake the network breaks off is.
TEST_F(AgentExtensionEndpointTest, EnrollmentOverTlsIsTransientOnlyWhenTheNetworkBrokeTheHandshake)
{
    using Behaviour = test::TlsTestServer::Behaviour;
    const struct
    {
        const char* name;
        Behaviour behaviour;
        std::optional<test::TestIdentity> identity;
        bool transient;
    } cases[] = {
        {"untrusted certificate", Behaviour::serve,
            test::makeIdentity({.commonName = u"127.0.0.1"_s, .ipAddresses = {u"127.0.0.1"_s}}), false},
        {"handshake cut short", Behaviour::cutHandshake, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, because the expected line differs only in its transient value and
        // must come from this row's enrollment.
        m_log->clear();
        test::TlsTestServer server(c.behaviour, c.identity);
        ASSERT_TRUE(server.isListening());
        // Overrides the emulator's origin from SetUp, so the enrollment goes to the TLS server.
        // The next SetUp sets it back.
        qputenv("VANTREL_WEB_ORIGIN", server.origin().toUtf8());

        EXPECT_EQ(enroll(endpoint(), enrollRequest()),
            (AgentEnrollReply {AgentEnrollReply::Outcome::failed, std::nullopt, std::nullopt, c.transient}));
        EXPECT_FALSE(held());
        EXPECT_EQ(m_pulls, 0);
        EXPECT_TRUE(m_log->messages().contains(
            u"xpc enroll: failed code=- transient=%1"_s.arg(c.transient ? u"true"_s : u"false"_s)));
    }
}

TEST_F(AgentExtensionEndpointTest, EnrollmentWithASessionOrAFailedSaveSendsOrStoresNothing)
{
    hold(tokens("a", "r"));
    EXPECT_EQ(enroll(endpoint(), enrollRequest()),
        (AgentEnrollReply {AgentEnrollReply::Outcome::alreadyEnrolled, {}, {}, false}));
    EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kEnroll)), 0);

    // The held session has to go first, or the enrollment would end as alreadyEnrolled and never
    // reach the refused save. That save is reported with the code "storage", not as transient, and
    // no policies are pulled for it.
    m_storage->setStored(std::nullopt);
    DeviceSessionStore::replaceSessionStorage(m_storage);
    m_storage->setRefusesSaves(true);
    EXPECT_EQ(enroll(endpoint(), enrollRequest()),
        (AgentEnrollReply {AgentEnrollReply::Outcome::failed, u"storage"_s, {}, false}));
    EXPECT_EQ(m_pulls, 0);
}

// Takes the request by value, since the coroutine outlives the call that started it. A reply that
// does not decode is still appended, as a default one, so the wait for two replies ends.
QCoro::Task<> enrollInto(const AgentExtensionEndpoint* e, QByteArray request, QList<AgentEnrollReply>* replies)
{
    const QByteArray reply = co_await e->performManagedEnrollment(request, IpcPeer {});
    replies->append(json::decode<AgentEnrollReply>(reply).value_or(AgentEnrollReply {}));
}

TEST_F(AgentExtensionEndpointTest, ConcurrentEnrollmentsPostOnceEvenWithoutALockFile)
{
    // A lock folder that cannot be made: the lock file cannot be opened, the queue still holds.
    QFile file(m_folder.filePath(u"file"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    setLockFolder(m_folder.filePath(u"file/locks"_s));
    // Holds the first enrollment open long enough for the second to arrive. The second waits its
    // turn, then finds the session the first one saved and answers alreadyEnrolled without a
    // request of its own, which is why one post is expected and the replies come in this order.
    m_emulator.setDelay(QString::fromLatin1(kEnroll), 200ms);
    const auto e = endpoint();
    QList<AgentEnrollReply> replies;
    enrollInto(&e, enrollRequest(), &replies);
    enrollInto(&e, enrollRequest(), &replies);
    ASSERT_TRUE(test::spinUntil([&] { return replies.size() == 2; }));

    EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kEnroll)), 1);
    EXPECT_EQ(replies.at(0).outcome, AgentEnrollReply::Outcome::enrolled);
    EXPECT_EQ(replies.at(1).outcome, AgentEnrollReply::Outcome::alreadyEnrolled);
}

} // namespace
} // namespace vantrel
