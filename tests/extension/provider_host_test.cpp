/*
 * Drives a ProviderHost through starts, stops, lost links, failed starts, sleep and shutdown, and
 * then reaches it through its control service with real agent sessions. The host gets its
 * providers from the fixture's makeProvider(), which builds them on fakes and one virtual clock,
 * so back-offs and time-outs pass only when a test advances that clock. Tests make a start fail
 * through m_linkFails or the configurator's failure, and read the outcome from the host's status,
 * the recorded statuses and the counters. The socket tests also spin until real events arrive, but
 * still move time by hand.
 */
#include "extension/provider_host.h"

#include "agent/session/ipc_tunnel_provider_session.h"
#include "agent/session/tunnel_manager.h"

#include "core/device_session_store.h"
#include "core/kit/identifiers.h"
#include "core/kit/json.h"
#include "core/tunnel_control_protocol.h"
#include "extension/tunnel_control_service.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/ipc/ipc_frame.h"
#include "platform/packet_flow/fake_packet_flow.h"
#include "platform/path_monitor/fake_path_monitor.h"
#include "platform/power/fake_sleep_monitor.h"
#include "platform/tunnel_network/fake_tunnel_network_configurator.h"
#include "platform/udp_connection/fake_udp_connection.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

// The user whose agent sends app messages.
constexpr uint kCaller = 1000;

using test::drainEvents;
using test::runTask;

// Stands in for the policy sync: it counts the call and returns an empty evaluation without
// suspending, so the counter has already moved when the caller gets the task.
QCoro::Task<PolicyEvaluation> countedPull(int* pulls, QDateTime, std::shared_ptr<DefaultsSuite>, CancelToken)
{
    ++*pulls;
    co_return PolicyEvaluation {};
}

// The valid base that the tests change one field at a time. Turning off onDemandEnabled gives a
// configuration that starts only on request.
VPNConfiguration alwaysOn()
{
    return VPNConfiguration {true, true, {VPNConfiguration::kConnectAlways}, u"Vantrel AI Blocker"_s,
        QLatin1String(ids::kExtensionBundleIdentifier), u"198.18.0.1"_s};
}

class ProviderHostTest : public ::testing::Test
{
protected:
    // The session storage is replaced for the whole process, so each test puts in a fresh one and
    // sees no session left by an earlier test.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        DeviceSessionStore::replaceSessionStorage(std::make_shared<test::MemorySessionStorage>());
    }

    // The host is shut down while the clock, the configurator and the counters still exist, since
    // it and its callbacks reach them through plain pointers and `this`. Draining afterwards lets
    // work that was already queued run before the members go.
    void TearDown() override
    {
        if (m_host)
            runTask(m_host->shutDown());
        drainEvents();
    }

    // The host's factory, called once for each start. A returned string is the start's error. The
    // count goes up before the link check, so m_providersMade counts attempts, including those
    // that yield no provider.
    std::variant<std::shared_ptr<PacketTunnelProvider>, QString> makeProvider()
    {
        ++m_providersMade;
        if (m_linkFails)
            return u"cannot open the tunnel link"_s;
        PacketTunnelProvider::Environment environment;
        environment.configurator = &m_configurator;
        environment.linkName = u"vtun0"_s;
        auto flow = std::make_unique<FakePacketFlow>();
        // Ownership moves to the provider on the next line; the raw pointer is kept so that a test
        // can close the link. It points to the flow of the newest provider built and must not be
        // used once that provider is gone.
        m_flow = flow.get();
        environment.packetFlow = std::move(flow);
        environment.relayConnector = std::make_unique<FakeUDPConnector>();
        environment.relayOptions = BootstrapRelayOptions {.clock = &m_clock, .onCallerThread = true};
        environment.makePathMonitor = [] { return std::make_unique<FakePathMonitor>(); };
        environment.openSuite = [this]() -> std::shared_ptr<DefaultsSuite> { return m_suite; };
        environment.syncPolicies = [this](QDateTime now, std::shared_ptr<DefaultsSuite> suite, CancelToken cancel) {
            return countedPull(&m_pulls, std::move(now), std::move(suite), std::move(cancel));
        };
        environment.clock = &m_clock;
        return std::make_shared<PacketTunnelProvider>(std::move(environment));
    }

    // Builds the host on first use, so a test can write the configuration file or set a failure
    // beforehand. The status recorder is connected before the host is handed out, so m_statuses
    // also holds the changes of the very first start.
    ProviderHost& host()
    {
        if (!m_host) {
            auto sleep = std::make_unique<FakeSleepMonitor>();
            m_sleep = sleep.get();
            m_host = std::make_unique<ProviderHost>(
                VPNConfigurationStore(m_folder.filePath(u"vpn.json"_s)), [this] { return makeProvider(); },
                &m_configurator, std::move(sleep), &m_clock);
            QObject::connect(m_host.get(), &ProviderHost::statusChanged,
                [this](TunnelConnectionStatus status) { m_statuses.append(toText(status)); });
        }
        return *m_host;
    }

    QTemporaryDir m_folder;
    VirtualClock m_clock;
    FakeTunnelNetworkConfigurator m_configurator;
    std::shared_ptr<MemoryDefaultsSuite> m_suite = std::make_shared<MemoryDefaultsSuite>();
    FakeSleepMonitor* m_sleep = nullptr;
    // Declared after the clock and the configurator it borrows, so it is destroyed before them.
    std::unique_ptr<ProviderHost> m_host;
    QStringList m_statuses;
    bool m_linkFails = false;
    FakePacketFlow* m_flow = nullptr;
    int m_providersMade = 0;
    int m_pulls = 0;
};

// The round trip first proves that the base is accepted. Each later case changes a single field of
// it, so the refusal can only come from that field.
TEST(VPNConfiguration, RefusesAnotherProviderAndUnknownRules)
{
    EXPECT_EQ(json::decode<VPNConfiguration>(json::serialize(alwaysOn().toJson())), alwaysOn());
    auto other = alwaysOn().toJson();
    other[u"providerBundleIdentifier"_s] = u"com.example.other"_s;
    EXPECT_EQ(json::decode<VPNConfiguration>(json::serialize(other)), std::nullopt);
    auto rule = alwaysOn().toJson();
    rule[u"onDemandRules"_s] = QJsonArray {u"disconnect"_s};
    EXPECT_EQ(json::decode<VPNConfiguration>(json::serialize(rule)), std::nullopt);
    auto longText = alwaysOn().toJson();
    longText[u"localizedDescription"_s] = QString(300, u'x');
    EXPECT_EQ(json::decode<VPNConfiguration>(json::serialize(longText)), std::nullopt);
}

TEST_F(ProviderHostTest, AConnectAlwaysConfigurationStartsAtDaemonStartAndStopsWithItsSettings)
{
    ASSERT_TRUE(VPNConfigurationStore(m_folder.filePath(u"vpn.json"_s)).save(alwaysOn()));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected);
    // start() returns before the tunnel is up; the drain that follows carries it through
    // connecting to connected.
    host().start();
    drainEvents();
    EXPECT_EQ(host().status(), TunnelConnectionStatus::connected);
    EXPECT_EQ(m_statuses, (QStringList {u"connecting"_s, u"connected"_s}));
    EXPECT_EQ(m_pulls, 1);

    runTask(host().stopTunnel());
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected);
    EXPECT_EQ(m_configurator.tearDowns, 1);
    EXPECT_EQ(host().lastDisconnectError(), std::nullopt);
}

TEST_F(ProviderHostTest, EachStartGetsANewProviderAndMessagesReachOnlyAConnectedOne)
{
    EXPECT_EQ(runTask(host().startTunnel({})), std::optional(u"no VPN configuration"_s));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::invalid);
    EXPECT_EQ(host().sendProviderMessage("reload", kCaller), std::nullopt);

    auto manual = alwaysOn();
    manual.onDemandEnabled = false;
    ASSERT_TRUE(runTask(host().saveConfiguration(manual)));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected) << "saving without connect-always starts nothing";
    EXPECT_EQ(runTask(host().startTunnel({})), std::nullopt);
    // The start has already pulled once. Moving the clock by the spacing lets the pull asked for
    // by "reload" run as well, which makes 2; the unknown message "other" adds none.
    m_clock.advance(PacketTunnelProvider::kAskedPullSpacing);
    EXPECT_EQ(host().sendProviderMessage("reload", kCaller), QByteArray("ok"));
    EXPECT_EQ(host().sendProviderMessage("other", kCaller), std::nullopt);
    drainEvents();
    EXPECT_EQ(m_pulls, 2);

    runTask(host().stopTunnel());
    EXPECT_EQ(runTask(host().startTunnel({})), std::nullopt);
    EXPECT_EQ(m_providersMade, 2);

    ASSERT_TRUE(runTask(host().removeConfiguration()));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::invalid);
    EXPECT_EQ(host().loadConfiguration(), std::nullopt);
}

TEST_F(ProviderHostTest, SleepAndWakeReachTheRunningProvider)
{
    ASSERT_TRUE(runTask(host().saveConfiguration(alwaysOn())));
    host().start();
    drainEvents();
    // The spacing since the start's pull has to pass first, so that the wake's pull is not held
    // back. Going to sleep then adds no pull and waking adds exactly one.
    m_clock.advance(PacketTunnelProvider::kAskedPullSpacing);
    const int pulls = m_pulls;
    m_sleep->report(true);
    drainEvents();
    EXPECT_EQ(m_pulls, pulls);
    m_sleep->report(false);
    drainEvents();
    EXPECT_EQ(m_pulls, pulls + 1);
}

TEST_F(ProviderHostTest, AFailedStartIsTheLastDisconnectErrorAndTakesItsSettingsDown)
{
    // Without on-demand no retry runs between the steps, so each error and count belongs to the
    // start just made.
    auto manual = alwaysOn();
    manual.onDemandEnabled = false;
    ASSERT_TRUE(runTask(host().saveConfiguration(manual)));

    m_linkFails = true;
    EXPECT_EQ(runTask(host().startTunnel({})), std::optional(u"cannot open the tunnel link"_s));
    EXPECT_EQ(host().lastDisconnectError(), std::optional(u"cannot open the tunnel link"_s));

    m_linkFails = false;
    m_configurator.failure = u"refused"_s;
    EXPECT_EQ(runTask(host().startTunnel({})), std::optional(u"refused"_s));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected);
    // One tear-down after two failed starts: the first failed in makeProvider(), before the
    // configurator was involved, and only the second had settings to take down.
    EXPECT_EQ(m_configurator.tearDowns, 1);
    EXPECT_EQ(host().lastDisconnectError(), std::optional(u"refused"_s));

    m_configurator.failure.reset();
    EXPECT_EQ(runTask(host().startTunnel({})), std::nullopt);
    EXPECT_EQ(host().lastDisconnectError(), std::nullopt);
}

// Advances the virtual clock in steps of 100 ms for `span`, letting each step's work run.
void advanceThrough(VirtualClock& clock, std::chrono::milliseconds span)
{
    // A retry arms its sleep only when its events are drained, so one big jump would arm the next
    // sleep late and shift all the following times. A span that is not a multiple of 100 ms is
    // rounded up: 250 ms makes three steps, 300 ms.
    for (auto passed = std::chrono::milliseconds(0); passed < span; passed += std::chrono::milliseconds(100)) {
        clock.advance(std::chrono::milliseconds(100));
        drainEvents();
    }
}

// A connect-always tunnel that ends by itself, here its link deleted, comes back after the back-off; the
// statuses on the way are what the agent's restart-loop detector watches.
TEST_F(ProviderHostTest, ALostConnectAlwaysTunnelComesBackAfterTheBackOff)
{
    ASSERT_TRUE(runTask(host().saveConfiguration(alwaysOn())));
    drainEvents();
    ASSERT_EQ(host().status(), TunnelConnectionStatus::connected);
    // Drops the statuses of the first start, so that the list compared at the end holds only the
    // loss and the recovery.
    m_statuses.clear();

    ASSERT_TRUE(m_flow->close());
    drainEvents();
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected);
    EXPECT_EQ(host().lastDisconnectError(), std::optional(u"the tunnel link vtun0 is gone"_s));
    EXPECT_EQ(m_configurator.tearDowns, 1);
    EXPECT_EQ(m_providersMade, 1);

    advanceThrough(m_clock, std::chrono::milliseconds(900));
    EXPECT_EQ(m_providersMade, 1) << "nothing before the first second";
    // 900 ms and 200 ms make 1100 ms since the loss, which is past the first back-off of one
    // second.
    advanceThrough(m_clock, std::chrono::milliseconds(200));
    EXPECT_EQ(m_providersMade, 2);
    EXPECT_EQ(host().status(), TunnelConnectionStatus::connected);
    EXPECT_EQ(host().lastDisconnectError(), std::nullopt);
    EXPECT_EQ(m_statuses, (QStringList {u"disconnecting"_s, u"disconnected"_s, u"connecting"_s, u"connected"_s}));
}

// Failed starts are retried after 1, 2, 4 … s, never more than 60 s apart; each one shows as connecting, then
// disconnected.
TEST_F(ProviderHostTest, FailedStartsOfAConnectAlwaysTunnelBackOffFromOneSecondToAMinute)
{
    ASSERT_TRUE(VPNConfigurationStore(m_folder.filePath(u"vpn.json"_s)).save(alwaysOn()));
    m_linkFails = true;
    host().start();
    drainEvents();
    ASSERT_EQ(m_providersMade, 1);

    QList<qint64> startedAt;
    int made = m_providersMade;
    // ms is the time since the first failure, because the clock stood still until here. An attempt
    // is noticed by the counter, which also moves when no provider is built.
    for (qint64 ms = 100; ms <= 300'000; ms += 100) {
        m_clock.advance(std::chrono::milliseconds(100));
        drainEvents();
        if (m_providersMade != made) {
            made = m_providersMade;
            startedAt.append(ms);
        }
    }
    // The gaps are 1, 2, 4, 8, 16 and 32 s, and then 60 s where doubling would give 64: 31 + 32 =
    // 63, 63 + 60 = 123, 123 + 60 = 183.
    EXPECT_EQ(startedAt.mid(0, 8), (QList<qint64> {1000, 3000, 7000, 15'000, 31'000, 63'000, 123'000, 183'000}));
    EXPECT_EQ(
        m_statuses.mid(0, 4), (QStringList {u"connecting"_s, u"disconnected"_s, u"connecting"_s, u"disconnected"_s}));

    m_linkFails = false;
    // The last failed attempt was at 243 s and the loop ended at 300 s, so the next one is due at
    // 303 s, well within this minute.
    advanceThrough(m_clock, std::chrono::seconds(60));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::connected);
}

// Only the calls that callers make once authorized keep the tunnel down; the split-DNS service appearing
// starts a waiting tunnel at once.
TEST_F(ProviderHostTest, StopsRemovalAndShutDownKeepTheTunnelDownAndTheSplitDnsServiceStartsItAtOnce)
{
    ASSERT_TRUE(runTask(host().saveConfiguration(alwaysOn())));
    drainEvents();
    runTask(host().stopTunnel());
    // Three seconds are more than the first back-off, so a restart armed by the stop would have
    // shown up in the count.
    advanceThrough(m_clock, std::chrono::seconds(3));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected);
    EXPECT_EQ(m_providersMade, 1);

    m_configurator.failure = u"no split-DNS service"_s;
    // The second attempt. It fails and leaves a restart armed for one second later, which
    // splitDnsAppeared() has to overtake with the third.
    EXPECT_EQ(runTask(host().startTunnel({})), std::optional(u"no split-DNS service"_s));
    m_configurator.failure.reset();
    host().splitDnsAppeared();
    drainEvents();
    EXPECT_EQ(host().status(), TunnelConnectionStatus::connected) << "without waiting for the back-off";
    EXPECT_EQ(m_providersMade, 3);
    advanceThrough(m_clock, std::chrono::seconds(2));
    EXPECT_EQ(m_providersMade, 3) << "the armed restart was dropped";

    // The lost link arms a restart again, and removing the configuration has to cancel it.
    m_flow->close();
    drainEvents();
    ASSERT_TRUE(runTask(host().removeConfiguration()));
    advanceThrough(m_clock, std::chrono::seconds(3));
    EXPECT_EQ(host().status(), TunnelConnectionStatus::invalid);
    EXPECT_EQ(m_providersMade, 3);

    ASSERT_TRUE(runTask(host().saveConfiguration(alwaysOn())));
    m_linkFails = true;
    m_flow->close();
    drainEvents();
    // Shutting down must cancel the restart armed by the lost link and also make
    // splitDnsAppeared() do nothing. The fourth attempt is the one started by saving; a further
    // one would count even though the link fails.
    runTask(host().shutDown());
    host().splitDnsAppeared();
    advanceThrough(m_clock, std::chrono::seconds(3));
    EXPECT_EQ(m_providersMade, 4);
    EXPECT_EQ(host().status(), TunnelConnectionStatus::disconnected);
}

// The agent's tunnel control against the service over a real socket, both ends on the test's clock.
class TunnelControlTest : public ProviderHostTest
{
protected:
    // The tunnel is connected before the service listens, so the waits can start from a known
    // status. The pending sleeps are counted last, so that those of the running host and the
    // service are not taken for waits.
    void SetUp() override
    {
        ProviderHostTest::SetUp();
        ASSERT_TRUE(runTask(host().saveConfiguration(alwaysOn())));
        host().start();
        drainEvents();
        ASSERT_EQ(host().status(), TunnelConnectionStatus::connected);
        m_service = std::make_unique<TunnelControlService>(host(), nullptr, nullptr, &m_clock);
        ASSERT_TRUE(m_service->listen(m_folder.filePath(u"tunnel.sock"_s), thisProgram()));
        m_quietSleeps = m_clock.pendingSleeps();
    }

    // The agents go first and then the service, which refers to the host. The drain handles the
    // closed connections while the host still exists.
    void TearDown() override
    {
        m_agents.clear();
        m_service.reset();
        drainEvents();
        ProviderHostTest::TearDown();
    }

    // Both ends are this test program.
    static IpcPeerRequirement thisProgram()
    {
        return IpcPeerRequirement {QCoreApplication::applicationFilePath(), ::geteuid(), false};
    }

    // Each call opens a further session to the same socket. The sessions are held by pointer, so
    // references returned earlier stay valid when the vector grows.
    IpcTunnelProviderSession& agent()
    {
        m_agents.push_back(
            std::make_unique<IpcTunnelProviderSession>(m_folder.filePath(u"tunnel.sock"_s), thisProgram(), &m_clock));
        return *m_agents.back();
    }

    using Wait = QCoro::Task<std::optional<TunnelConnectionStatus>>;

    // Names connected as the status the caller already knows, so the daemon holds the call until
    // the status differs. An empty result means that the wait ended at the agent without an
    // answer.
    Wait waitForChange(IpcTunnelProviderSession& agent, std::chrono::milliseconds wait = TunnelManager::kStatusWait,
        CancelToken cancel = {})
    {
        return agent.waitForStatusChange(TunnelConnectionStatus::connected, wait, std::move(cancel));
    }

    // Each wait sleeps on the clock at both ends: the agent's time-out and the daemon's bound.
    bool bothEndsWait(int waits)
    {
        // One wait adds two sleeps to the quiet count, and 0 means that both ends have let go.
        // Requests travel over a real socket, so the test has to see both sleeps armed before it
        // advances the clock; otherwise the daemon would start its bound from the later time.
        return test::spinUntil([&] { return m_clock.pendingSleeps() == m_quietSleeps + 2 * waits; });
    }

    // The daemon answers the agent's status call again, once the answers to its cancels have come in.
    static bool answersAgain(IpcTunnelProviderSession& agent)
    {
        return test::spinUntil([&] { return runTask(agent.fetchStatus()) == TunnelConnectionStatus::connected; });
    }

    std::unique_ptr<TunnelControlService> m_service;
    std::vector<std::unique_ptr<IpcTunnelProviderSession>> m_agents;
    int m_quietSleeps = 0;
};

TEST_F(TunnelControlTest, AQuietWaitEndsWithTheCurrentStatusAtTheDaemonsBoundAndAChangeEndsItAtOnce)
{
    auto& session = agent();
    auto quiet = waitForChange(session);
    ASSERT_TRUE(bothEndsWait(1));
    // Only the daemon's bound may run out here. The agent's own time-out, kStatusWait, has to be
    // longer, or the result would be empty instead of the current status.
    m_clock.advance(TunnelControl::kStatusChangeBound);
    ASSERT_TRUE(test::spinUntil([&] { return quiet.isReady(); }));
    EXPECT_EQ(runTask(std::move(quiet)), TunnelConnectionStatus::connected);

    auto changing = waitForChange(session);
    ASSERT_TRUE(bothEndsWait(1));
    // The clock is not moved, so the change alone can end this wait.
    runTask(host().stopTunnel());
    ASSERT_TRUE(test::spinUntil([&] { return changing.isReady(); }));
    EXPECT_NE(runTask(std::move(changing)), TunnelConnectionStatus::connected);
}

TEST_F(TunnelControlTest, WaitsGivenUpByTheirCallerOrTheirTimeOutFreeTheirPlacesAtBothEnds)
{
    auto& session = agent();
    // Three times as many restarted watches as the connection has places.
    for (int watch = 0; watch < 3 * kMaxOutstandingIpcRequests; ++watch) {
        const CancelToken restarted = CancelToken::create();
        auto wait = waitForChange(session, TunnelManager::kStatusWait, restarted);
        restarted.cancel();
        ASSERT_TRUE(test::spinUntil([&] { return wait.isReady(); }));
        // An empty result only shows that the wait ended. Whether its place is free again is shown
        // after the loop, by the sleeps gone at both ends and by a status call that gets through.
        EXPECT_EQ(runTask(std::move(wait)), std::nullopt);
    }
    ASSERT_TRUE(bothEndsWait(0));
    ASSERT_TRUE(answersAgain(session));

    // A full connection of waits that time out at the agent before the daemon's bound.
    std::vector<Wait> waits;
    for (int i = 0; i < kMaxOutstandingIpcRequests; ++i)
        waits.push_back(waitForChange(session, 1s));
    ASSERT_TRUE(bothEndsWait(kMaxOutstandingIpcRequests));
    // One second reaches the agent's time-outs but not the daemon's bounds, so the daemon's sleeps
    // can end only because the agent tells it that the waits are over.
    m_clock.advance(1s);
    for (auto& wait : waits) {
        ASSERT_TRUE(test::spinUntil([&] { return wait.isReady(); }));
        EXPECT_EQ(runTask(std::move(wait)), std::nullopt);
    }
    ASSERT_TRUE(bothEndsWait(0));
    EXPECT_TRUE(answersAgain(session));
}

TEST_F(TunnelControlTest, TheWaitsOfAnAgentThatLeftNoLongerTakeTheDaemonsPlaces)
{
    // Enough full connections to use up the places of one user, as all the agents run under the
    // same uid. The limit has to be a multiple of the places per connection, or the count expected
    // below would not be reached.
    const int agents = int(TunnelControlService::kMaxWaitingCallsPerUser) / kMaxOutstandingIpcRequests;
    std::vector<Wait> abandoned;
    for (int i = 0; i < agents; ++i) {
        auto& gone = agent();
        for (int call = 0; call < kMaxOutstandingIpcRequests; ++call)
            abandoned.push_back(waitForChange(gone));
    }
    ASSERT_TRUE(bothEndsWait(int(TunnelControlService::kMaxWaitingCallsPerUser)));
    // Destroying the sessions drops their connections without any time passing, so the daemon has
    // to end the waits because of that alone. The abandoned tasks are kept but never read.
    m_agents.clear();
    ASSERT_TRUE(bothEndsWait(0));

    // The daemon keeps the next agent's wait until the status moves.
    auto& next = agent();
    auto wait = waitForChange(next);
    ASSERT_TRUE(bothEndsWait(1));
    EXPECT_FALSE(wait.isReady());
    runTask(host().stopTunnel());
    ASSERT_TRUE(test::spinUntil([&] { return wait.isReady(); }));
    EXPECT_NE(runTask(std::move(wait)), TunnelConnectionStatus::connected);
}

} // namespace
} // namespace vantrel
