/*
 * Exercises the agent's client for the daemon over a real socket. The daemon runs as a child
 * process and talks to a service emulator inside this one, so a test can count the requests that
 * the daemon sends on. The agent's own tokens sit in the process-wide session store over in-memory
 * storage, which shows whether a session stayed with the agent or moved to the daemon. Calls run
 * one at a time through `runTask`, or are left running while the test polls the variable they
 * write to.
 */
#include "agent/session/agent_extension_client.h"
#include "agent/session/extension_token_broker.h"
#include "agent/session/link_handoff.h"

#include "core/device_session_store.h"
#include "core/kit/build_settings.h"
#include "core/token_refresh.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"
#include "tests/support/server_process.h"
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

constexpr auto kEnroll = "/api/provisioning/enroll";
constexpr auto kToken = "/api/device-auth/token";

// Turns the daemon's text answer into the parsed result that the hand-off works with. No answer
// stays none and is not parsed.
QCoro::Task<std::optional<SessionHandoffResult>> adoptThrough(AgentExtensionClient* client, AgentSessionHandoff handoff)
{
    const auto text = co_await client->adoptSessionCall(handoff, 4s);
    co_return text ? parseSessionHandoffResult(*text) : std::nullopt;
}

// QCoro tasks start at once and run on when the returned task is dropped, so a caller can start
// two of these without awaiting either. The client and the list must outlive the call.
QCoro::Task<> enrollInto(AgentExtensionClient* client, QList<std::optional<AgentEnrollReply>>* replies)
{
    replies->append(co_await client->enrollManaged(
        ManagedEnrollRequest {u"org-token"_s, u"Test Model"_s, u"1.0"_s, {}, {}, {}, {}, {}}));
}

// The two optionals tell two things apart: the outer one is empty until the call ends, the inner
// one is empty when it ended without an answer.
QCoro::Task<> fetchInto(AgentExtensionClient* client, std::optional<std::optional<AgentExtensionStatus>>* status)
{
    *status = co_await client->fetchStatus();
}

// The daemon's service in its own process against the emulator in this one; this test program is the agent.
class AgentExtensionClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_NE(m_emulator.listenOnLoopback(), 0);
        // The same text that `enrollInto` sends as its token.
        m_emulator.state().enrollmentToken = u"org-token"_s;
        // These have to be set before the daemon is started, because a child process gets its
        // environment at that moment.
        qputenv("VANTREL_WEB_ORIGIN", m_emulator.origin().toUtf8());
        qputenv("VANTREL_DAEMON_RUNTIME_DIR", m_folder.path().toUtf8());
        qputenv("VANTREL_USER_RUNTIME_DIR", m_folder.path().toUtf8());
        // The store is shared by the whole process, so storage and broker are put back to a known
        // state before a test uses them.
        DeviceSessionStore::replaceSessionStorage(m_storage);
        DeviceSessionStore::setTokenBroker(nullptr);
        ASSERT_TRUE(startDaemon());
    }

    // The client a broker was made from ends with the test body, so the broker must not stay in
    // the store for the next test.
    void TearDown() override { DeviceSessionStore::setTokenBroker(nullptr); }

    // `environment`: settings of the daemon's own, as "NAME=value".
    bool startDaemon(QStringList extra = {}, QStringList environment = {})
    {
        QStringList arguments {socketPath(), QCoreApplication::applicationFilePath()};
        arguments += extra;
        if (::geteuid() != 0)
            arguments << u"--any-owner"_s;
        // `env` reads leading NAME=value words as variables and the first other word as the
        // program, so the settings must come before the daemon's path. They reach that daemon
        // alone and leave this process's environment as it is.
        arguments = environment + QStringList {QStringLiteral(VANTREL_AGENT_EXTENSION_TEST_DAEMON)} + arguments;
        // The assignment drops the previous process object before `start()` runs, so a second call
        // replaces the daemon from the set-up.
        m_daemon = std::make_unique<test::ServerProcess>(u"env"_s, arguments);
        return m_daemon->start();
    }

    // The path stays the same for the whole test, which lets an existing client find a daemon that
    // was started again.
    QString socketPath() const { return m_folder.filePath(u"service.sock"_s); }

    // The peer is described by the daemon's executable and this process's effective user, which a
    // child process shares. Tests that need a timeout pass a virtual clock.
    std::unique_ptr<AgentExtensionClient> makeClient(Clock* clock = &Clock::system())
    {
        return std::make_unique<AgentExtensionClient>(socketPath(),
            IpcPeerRequirement {QStringLiteral(VANTREL_AGENT_EXTENSION_TEST_DAEMON), ::geteuid(), ::geteuid() == 0},
            clock);
    }

    // Members are destroyed in reverse order, so the daemon's process object goes while the
    // emulator and the folder with the socket still exist.
    QTemporaryDir m_folder;
    emulator::DeviceServiceEmulator m_emulator;
    std::shared_ptr<test::MemorySessionStorage> m_storage = std::make_shared<test::MemorySessionStorage>();
    std::unique_ptr<test::ServerProcess> m_daemon;
};

TEST_F(AgentExtensionClientTest, HandingOffTheSessionMovesItToTheDaemonAndInstallsTheBroker)
{
    const auto client = makeClient();
    const DeviceTokens mine {u"a1"_s, u"r1"_s, QDateTime::currentDateTimeUtc().addSecs(3600)};
    m_storage->setStored(StoredDeviceSession {mine, false});
    // The set-up installed this storage while it was empty, so it is installed again now that it
    // holds a session.
    DeviceSessionStore::replaceSessionStorage(m_storage);
    const auto broker = std::make_shared<ExtensionTokenBroker>(*client);

    // The lambda is no coroutine itself; it passes the client pointer on as a parameter, so the
    // suspended call does not depend on the lambda's captures.
    const auto call = [c = client.get()](AgentSessionHandoff h) { return adoptThrough(c, h); };
    EXPECT_EQ(test::runTask(LinkHandoff::perform(call, broker)), LinkHandoff::Outcome::handedOff);
    EXPECT_FALSE(DeviceSessionStore::loadStoredTokens());
    EXPECT_EQ(DeviceSessionStore::currentTokenBroker(), broker);
    EXPECT_TRUE(m_daemon->waitForLine(u"pull"_s));
    EXPECT_EQ(test::runTask(client->fetchStatus()), (AgentExtensionStatus {true, QLatin1String(build::kBuildNumber), std::nullopt}));

    // Another session of this agent now meets the daemon's.
    m_storage->setStored(StoredDeviceSession {DeviceTokens {u"a2"_s, u"r2"_s, mine.accessExpiresAt}, false});
    DeviceSessionStore::replaceSessionStorage(m_storage);
    EXPECT_EQ(test::runTask(LinkHandoff::perform(call, broker)), LinkHandoff::Outcome::refusedAlreadyLinked);
    // A refused hand-off leaves the agent its own session, while the accepted one above removed
    // it.
    EXPECT_TRUE(DeviceSessionStore::loadStoredTokens());
}

TEST_F(AgentExtensionClientTest, ReplacingWithoutAnAdministratorIsRefusedByTheDaemon)
{
    // The daemon from the set-up goes first, as the next one uses the same socket path.
    m_daemon.reset();
    ASSERT_TRUE(startDaemon({u"--not-admin"_s}));
    const auto client = makeClient();
    const AgentSessionHandoff handoff {DeviceTokens {u"a"_s, u"r"_s, QDateTime::currentDateTimeUtc().addSecs(60)}};
    // The refusal is an answer, the text "failed", and not the none that stands for a daemon that
    // did not reply.
    EXPECT_EQ(test::runTask(client->replaceSessionCall(handoff, 4s)), u"failed"_s);
    EXPECT_EQ(test::runTask(client->fetchStatus())->linked, false);
}

TEST_F(AgentExtensionClientTest, ARotatedFromTokenThatNoLongerMatchesSendsNoRefresh)
{
    // The daemon spaces the refreshes agents ask for, from its start: a thousandth of a minute here.
    ASSERT_TRUE(startDaemon({}, {u"VANTREL_INTERVAL_SCALE=0.001"_s}));
    const auto client = makeClient();
    // Issued by the emulator, so the refresh further down presents a token that it knows.
    const auto issued = m_emulator.state().issueTokens();
    const DeviceTokens held {issued.accessToken, issued.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)};
    ASSERT_EQ(test::runTask(client->adoptSessionCall(AgentSessionHandoff {held}, 4s)), u"saved"_s);

    // The token named here is not the one the daemon holds, so the daemon answers with its current
    // token and sends nothing to the service.
    const BrokeredAccess current = test::runTask(client->requestAccessToken(u"an-older-token"_s));
    EXPECT_EQ(current.kind(), BrokeredAccess::Kind::token);
    EXPECT_EQ(current.accessToken(), held.accessToken);
    EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kToken)), 0);

    // The condition never holds, so this waits the full 100 ms with events running. That is longer
    // than the scaled spacing of 60 ms, so the next refresh is allowed.
    test::spinUntil([] { return false; }, 100ms);
    // Now the named token is the held one, so one refresh goes out and its new token comes back.
    const BrokeredAccess renewed = test::runTask(client->requestAccessToken(held.accessToken));
    EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kToken)), 1);
    EXPECT_EQ(renewed.accessToken(), m_emulator.state().currentTokens().accessToken);

    EXPECT_EQ(test::runTask(client->unlink(4s)), true);
    // After an unlink the answer is `unlinked`, which differs from the `unavailable` of a daemon
    // that cannot be reached.
    EXPECT_EQ(test::runTask(client->requestAccessToken(std::nullopt)).kind(), BrokeredAccess::Kind::unlinked);
}

TEST_F(AgentExtensionClientTest, TheBrokerIsAskedOnlyWhen120SecondsOrLessRemain)
{
    const auto client = makeClient();
    const auto issued = m_emulator.state().issueTokens();
    ASSERT_EQ(
        test::runTask(client->adoptSessionCall(AgentSessionHandoff {DeviceTokens {issued.accessToken,
                                                   issued.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)}},
            4s)),
        u"saved"_s);
    // Empty storage leaves the agent no session of its own, so its tokens come from `updateTokens`
    // or the broker.
    DeviceSessionStore::replaceSessionStorage(std::make_shared<test::MemorySessionStorage>());
    DeviceSessionStore::setTokenBroker(std::make_shared<ExtensionTokenBroker>(*client));
    VirtualClock clock(QDateTime::currentDateTimeUtc());

    // With 121 seconds left, one more than the limit, the cached token stays.
    DeviceSessionStore::updateTokens(u"cached"_s, clock.now().addSecs(121));
    test::runTask(DeviceAPIClient::brokerAccess(std::nullopt, &clock));
    EXPECT_EQ(DeviceSessionStore::currentTokens()->accessToken, u"cached"_s);

    // Exactly 120 seconds is already within the limit, so the daemon's token replaces the cached
    // one. That token has about an hour left and comes back as it was issued.
    DeviceSessionStore::updateTokens(u"cached"_s, clock.now().addSecs(120));
    test::runTask(DeviceAPIClient::brokerAccess(std::nullopt, &clock));
    EXPECT_EQ(DeviceSessionStore::currentTokens()->accessToken, issued.accessToken);
}

TEST_F(AgentExtensionClientTest, ConcurrentEnrollmentsFromTwoClientsPostOnce)
{
    const auto first = makeClient();
    const auto second = makeClient();
    // The delay holds the first enrolment at the service long enough for the second client's
    // request to overlap it.
    m_emulator.setDelay(QString::fromLatin1(kEnroll), 200ms);
    QList<std::optional<AgentEnrollReply>> replies;
    enrollInto(first.get(), &replies);
    enrollInto(second.get(), &replies);
    ASSERT_TRUE(test::spinUntil([&] { return replies.size() == 2; }));

    EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kEnroll)), 1);
    QList<AgentEnrollReply::Outcome> outcomes;
    for (const auto& reply : replies) {
        ASSERT_TRUE(reply);
        outcomes.append(reply->outcome);
    }
    // Either client may come first, so the outcomes are sorted before the comparison. The expected
    // list relies on `enrolled` being declared before `alreadyEnrolled`.
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (QList {AgentEnrollReply::Outcome::enrolled, AgentEnrollReply::Outcome::alreadyEnrolled}));
    EXPECT_EQ(m_daemon->count(u"pull"_s), 1);
}

TEST_F(AgentExtensionClientTest, ADaemonThatAnswersLateGivesNoAnswerAndTheLateReplyChangesNothing)
{
    VirtualClock clock;
    const auto client = makeClient(&clock);
    // An answered call first, so that the later one fails for want of a reply and not for want of
    // a running daemon.
    ASSERT_TRUE(test::runTask(client->fetchStatus()));

    m_daemon->pause();
    std::optional<std::optional<AgentExtensionStatus>> status;
    fetchInto(client.get(), &status);
    // Lets the call get as far as its wait on the virtual clock. If the clock moved first, the
    // timeout would be counted from the later time and not run out.
    test::drainEvents();
    clock.advance(AgentExtensionClient::kStatusTimeout);
    ASSERT_TRUE(test::spinUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, std::nullopt);

    // The daemon may now still answer the call that was given up, and that reply must not be taken
    // for the next one's.
    m_daemon->resume();
    EXPECT_TRUE(test::runTask(client->fetchStatus())) << "the next call gets its own answer";
    test::drainEvents(); // the answered call's timer lets go of the virtual clock
}

TEST_F(AgentExtensionClientTest, AfterTheDaemonRestartsTheNextCallConnectsAgain)
{
    const auto client = makeClient();
    ASSERT_TRUE(test::runTask(client->fetchStatus()));
    m_daemon->stop();
    // With the daemon gone the calls end without a result and do not hang, and a token request
    // reports `unavailable`, not `unlinked`.
    EXPECT_FALSE(test::runTask(client->fetchStatus()));
    EXPECT_FALSE(test::runTask(client->unlink(4s)));
    EXPECT_EQ(test::runTask(client->requestAccessToken(std::nullopt)).kind(), BrokeredAccess::Kind::unavailable);
    ASSERT_TRUE(startDaemon());
    // The same client object is used again, so it has to open a new connection by itself.
    EXPECT_TRUE(test::runTask(client->fetchStatus()));
}

} // namespace
} // namespace vantrel
