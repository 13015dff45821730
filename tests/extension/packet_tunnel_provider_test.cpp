/*
 * Runs a PacketTunnelProvider against fakes and a virtual clock, so that pulls, waits and expiries
 * of minutes are checked without real time passing. The fixture builds the provider's environment
 * and keeps pointers into it; a test changes the scripted service, advances the clock and then
 * looks at the pull count, the settings handed to the configurator and the log. Coroutines go on
 * when events are drained, so a step that may wake the loop needs a drain before its result is
 * read. Two tables near the top test static functions without the fixture.
 */
#include "extension/packet_tunnel_provider.h"

#include "core/device_session_store.h"
#include "core/kit/rfc3339.h"
#include "core/shared_suite.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/logging/logger.h"
#include "platform/packet_flow/fake_packet_flow.h"
#include "platform/path_monitor/fake_path_monitor.h"
#include "platform/tunnel_network/fake_tunnel_network_configurator.h"
#include "platform/udp_connection/fake_udp_connection.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

// The user whose agent sends app messages.
constexpr uint kCaller = 1000;

using test::drainEvents;
using test::runTask;

const QStringList kBuiltIns {
    u"_dns.resolver.arpa"_s, u"use-application-dns.net"_s, u"dns.google"_s, u"dns.google.com"_s};

AiVendor vendor(const QString& id, const QStringList& hosts)
{
    return AiVendor {id, id, hosts.value(0), hosts, {}, {}, {}};
}

HostnamePolicy allow(const QString& pattern, std::optional<QString> expiresAt)
{
    return HostnamePolicy {
        u"p-"_s + pattern, policy_values::kAccessGate, policy_values::kAllow, pattern, expiresAt, {}};
}

// The service as the loop sees it: each pull stores the scripted catalog and policies as the real sync does
// and evaluates them; a pull can be made to take virtual time.
struct ScriptedService
{
    QList<AiVendor> vendors;
    QList<HostnamePolicy> policies;
    std::chrono::milliseconds pullDuration {0};
    VirtualClock* clock = nullptr;
    // Counts pulls as they begin, so one that is still sleeping is already included.
    int pulls = 0;
};

// The evaluation uses the time handed in, not the time after the sleep, so a slow pull returns a
// list that is as old as its start. Vendors and policies, however, are read after the sleep. The
// service is held by plain pointer and must outlive the coroutine.
QCoro::Task<PolicyEvaluation> scriptedPull(
    ScriptedService* service, QDateTime now, std::shared_ptr<DefaultsSuite> suite, CancelToken cancel)
{
    ++service->pulls;
    if (service->pullDuration > 0ms)
        co_await service->clock->sleep(service->pullDuration, cancel);
    writeSharedJSONArray(service->vendors, suite_keys::kVendorsJSON, suite.get());
    writeSharedJSONArray(service->policies, suite_keys::kPoliciesJSON, suite.get());
    co_return computeBlockedHosts(service->vendors, service->policies, now, suite.get(), defaultOrganizationSettings());
}

class PacketTunnelProviderTest : public ::testing::Test
{
protected:
    // The log sink and session storage are set outside the fixture object, so each test installs
    // fresh ones and sees no lines or session of the one before.
    PacketTunnelProviderTest()
    {
        m_log = std::make_shared<MemoryLogSink>();
        setLogSink(m_log);
        DeviceSessionStore::replaceSessionStorage(std::make_shared<test::MemorySessionStorage>());
        m_service.clock = &m_clock;
        m_service.vendors = {vendor(u"chat"_s, {u"chat.example"_s})};
    }

    ~PacketTunnelProviderTest() override
    {
        for (const auto& provider : m_providers)
            runTask(provider->stopTunnel(0));
        // Their logs' summaries end on the clock, which must still be there.
        m_providers.clear();
        drainEvents();
    }

    // Wires one provider to the fixture's fakes. m_flow is set at once, m_monitor when the
    // provider asks for a monitor. Both point to objects handed over to the provider, so they show
    // the latest one made and are not to be used after its release. The fixture keeps a share of
    // each provider for the destructor to stop.
    std::shared_ptr<PacketTunnelProvider> makeProvider()
    {
        PacketTunnelProvider::Environment environment;
        environment.configurator = &m_configurator;
        environment.linkName = u"vtun0"_s;
        auto flow = std::make_unique<FakePacketFlow>();
        m_flow = flow.get();
        environment.packetFlow = std::move(flow);
        environment.relayConnector = std::make_unique<FakeUDPConnector>();
        environment.relayOptions = BootstrapRelayOptions {.clock = &m_clock, .onCallerThread = true};
        environment.makePathMonitor = [this] {
            auto monitor = std::make_unique<FakePathMonitor>();
            m_monitor = monitor.get();
            return monitor;
        };
        // Evaluated at each call, so a test can swap m_suite or make opening fail after the
        // fixture is built.
        environment.openSuite = [this]() -> std::shared_ptr<DefaultsSuite> { return m_suiteOpens ? m_suite : nullptr; };
        environment.syncPolicies = [this](QDateTime now, std::shared_ptr<DefaultsSuite> suite, CancelToken cancel) {
            return scriptedPull(&m_service, std::move(now), std::move(suite), std::move(cancel));
        };
        environment.nextSteadyPull = [this] { return m_steadyPullEvery; };
        environment.clock = &m_clock;
        auto provider = std::make_shared<PacketTunnelProvider>(std::move(environment));
        m_providers.append(provider);
        return provider;
    }

    // Also lets the first pull begin. With no pullDuration it has finished and its list is applied
    // on return; otherwise it is still sleeping on the clock.
    std::shared_ptr<PacketTunnelProvider> startedProvider()
    {
        auto provider = makeProvider();
        EXPECT_EQ(runTask(provider->startTunnel({})), std::nullopt);
        drainEvents();
        return provider;
    }

    void advance(std::chrono::milliseconds step)
    {
        m_clock.advance(step);
        drainEvents();
    }

    // Past the spacing that holds asks back after a pull began.
    void passTheAskSpacing() { advance(PacketTunnelProvider::kAskedPullSpacing); }

    QStringList lastAppliedDomains() const
    {
        return m_configurator.applies.isEmpty() ? QStringList()
                                                : m_configurator.applies.constLast().settings.dnsSettings->matchDomains;
    }

    // Declared first, and so destroyed last: the providers, the service and the relay options
    // refer to it by address.
    VirtualClock m_clock;
    std::shared_ptr<MemoryLogSink> m_log;
    FakeTunnelNetworkConfigurator m_configurator;
    std::shared_ptr<MemoryDefaultsSuite> m_suite = std::make_shared<MemoryDefaultsSuite>();
    bool m_suiteOpens = true;
    ScriptedService m_service;
    FakePacketFlow* m_flow = nullptr;
    FakePathMonitor* m_monitor = nullptr;
    // The real interval has a random part.
    std::chrono::milliseconds m_steadyPullEvery = PacketTunnelProvider::kStaleAfter;
    QList<std::shared_ptr<PacketTunnelProvider>> m_providers;
};

// Entries pass through unchanged, and each built-in that is missing is added behind them.
// Built-ins are looked up regardless of case: with USE-APPLICATION-DNS.NET stored, just the other
// three follow. An empty list gets no built-ins.
TEST(NormalizedMatchDomains, Table)
{
    struct Case
    {
        const char* name;
        QStringList stored;
        QStringList expected;
    };
    const Case cases[] = {
        {"empty gives only the placeholder", {}, {u"vantrel-placeholder.invalid"_s}},
        {"case kept, built-ins appended in order", {u"Chat.Example"_s}, QStringList {u"Chat.Example"_s} + kBuiltIns},
        {"a built-in in another case is not repeated", {u"a.example"_s, u"USE-APPLICATION-DNS.NET"_s},
            {u"a.example"_s, u"USE-APPLICATION-DNS.NET"_s, u"_dns.resolver.arpa"_s, u"dns.google"_s,
                u"dns.google.com"_s}},
        {"duplicates stay", {u"a.example"_s, u"a.example"_s}, QStringList {u"a.example"_s, u"a.example"_s} + kBuiltIns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PacketTunnelProvider::normalizedMatchDomains(c.stored), c.expected);
    }
}

// The wait runs from now to the earliest expiry later than the time of computation, held between 1
// s and 60 s. An expiry between those two times has passed without the list knowing it, so it
// gives the minimum: computed 5 s ago and expired 2 s ago means 1 s, though another grant has 30 s
// left.
TEST(NextCheckWait, ClampsTheTimeToTheNextExpiry)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const auto at = [&](qint64 ms, bool fraction) {
        const QDateTime when = now.addMSecs(ms);
        return when.toString(fraction ? u"yyyy-MM-ddTHH:mm:ss.zzzZ"_s : u"yyyy-MM-ddTHH:mm:ssZ"_s);
    };
    struct Case
    {
        const char* name;
        QList<std::optional<QString>> expiries;
        std::chrono::milliseconds wait;
        // How long before now the list was computed.
        qint64 computedMsAgo = 0;
    };
    const Case cases[] = {
        {"nothing expires", {std::nullopt, u""_s}, 60s},
        {"in 10 s", {at(10'000, false)}, 10s},
        {"fractional seconds are read", {at(12'500, true)}, 12500ms},
        {"in 0.2 s waits the minimum", {at(200, true)}, 1s},
        {"in two hours waits the maximum", {at(7'200'000, false)}, 60s},
        {"past expiries and unreadable texts are skipped",
            {at(-5'000, false), u"tomorrow"_s, u"2026-01-01T00:00:00"_s, at(30'000, false)}, 30s},
        {"an expiry at now is not in the future", {at(0, false)}, 60s},
        {"an expiry while the pass ran waits the minimum", {at(-2'000, false), at(30'000, false)}, 1s, 5'000},
        {"a later one counts from now", {at(20'000, false)}, 20s, 5'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<HostnamePolicy> policies;
        for (const auto& expiry : c.expiries)
            policies.append(allow(u"x.example"_s, expiry));
        EXPECT_EQ(PacketTunnelProvider::nextCheckWait(policies, now.addMSecs(-c.computedMsAgo), now), c.wait);
    }
}

TEST_F(PacketTunnelProviderTest, SettingsRouteTheBootstrapAddressesOnlyWhileSomethingIsBlocked)
{
    auto provider = makeProvider();
    runTask(provider->applyTunnelSettings({}));
    ASSERT_EQ(m_configurator.applies.size(), 1);
    const TunnelNetworkSettings idle = m_configurator.applies[0].settings;
    EXPECT_EQ(m_configurator.applies[0].linkName, u"vtun0"_s);
    EXPECT_EQ(idle.tunnelRemoteAddress, u"198.18.0.1"_s);
    EXPECT_EQ(idle.ipv4Settings->addresses, QStringList {u"198.18.0.1"_s});
    EXPECT_EQ(idle.ipv4Settings->subnetMasks, QStringList {u"255.255.255.255"_s});
    EXPECT_EQ(idle.ipv4Settings->includedRoutes, (QList<IPv4Route> {{u"198.18.0.1"_s, u"255.255.255.255"_s}}));
    EXPECT_EQ(idle.ipv6Settings->includedRoutes, (QList<IPv6Route> {{u"fd56:616e:7472:656c::1"_s, 128}}));
    EXPECT_EQ(idle.dnsSettings->servers, (QStringList {u"198.18.0.1"_s, u"fd56:616e:7472:656c::1"_s}));
    EXPECT_EQ(idle.dnsSettings->matchDomains, QStringList {u"vantrel-placeholder.invalid"_s});
    EXPECT_TRUE(idle.dnsSettings->matchDomainsNoSearch);

    runTask(provider->applyTunnelSettings({u"Chat.Example"_s}));
    const TunnelNetworkSettings blocking = m_configurator.applies.constLast().settings;
    // The tunnel's own address stays in front and the public resolvers' addresses follow, so that
    // queries sent straight to them enter the tunnel as well.
    QStringList v4;
    for (const auto& route : blocking.ipv4Settings->includedRoutes)
        v4.append(route.destinationAddress);
    QStringList v6;
    for (const auto& route : blocking.ipv6Settings->includedRoutes)
        v6.append(route.destinationAddress);
    EXPECT_EQ(v4, (QStringList {u"198.18.0.1"_s, u"8.8.8.8"_s, u"8.8.4.4"_s, u"8.8.8.53"_s}));
    EXPECT_EQ(v6,
        (QStringList {u"fd56:616e:7472:656c::1"_s, u"2001:4860:4860::8888"_s, u"2001:4860:4860::8844"_s,
            u"2001:4860:4860::64"_s, u"2001:4860:4860::6464"_s}));
    // Capitals survive here because the list is handed in directly; names that come from a pull
    // arrive in lower case, as a later test shows.
    EXPECT_EQ(provider->appliedMatchDomains(), QStringList {u"Chat.Example"_s} + kBuiltIns);
}

// The bad entry holds a space and a line break followed by text shaped like a dnsmasq server line.
// It is dropped whole, and dropping it is not a failure: the call still returns nullopt.
TEST_F(PacketTunnelProviderTest, AnInvalidNameIsDroppedAndLoggedWhileTheRestApplies)
{
    auto provider = makeProvider();
    EXPECT_EQ(
        runTask(provider->applyTunnelSettings({u"chat.example"_s, u"bad name\nserver=/#/6.6.6.6"_s})), std::nullopt);
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"chat.example"_s} + kBuiltIns);
    bool logged = false;
    for (const auto& entry : m_log->entries())
        logged |= entry.level == LogLevel::error && entry.message.startsWith(u"match domain dropped"_s);
    EXPECT_TRUE(logged);
}

// However a name is written in the catalog or a deny policy, it reaches the split DNS in the one form that
// programs ask resolvers for; a name that cannot be a DNS name is left out with a log line, the rest applies.
TEST_F(PacketTunnelProviderTest, NamesReachTheSplitDnsInTheFormResolversAreAskedFor)
{
    const QString overLongLabel = QString(64, u'a') + u".example"_s;
    const QString overLongUnicodeLabel = QString(64, u'\u00fc') + u".example"_s;
    // Four labels of 62 with three dots are 251 characters, and .cd makes 254, one over the limit
    // of 253, while each label by itself is short enough.
    const QString overLongName = QStringList(4, QString(62, u'b')).join(u'.') + u".cd"_s;
    // 244 characters as written, 279 in ASCII form.
    const QString overLongInAscii = QStringList(5, QString(47, u'a') + u"\u00fc"_s).join(u'.');
    // Combines the wildcard, capitals, the sharp s and the trailing dot. The expected
    // xn--strae-oqa keeps the sharp s as a letter of its own; mapping it to ss would name another
    // domain, strasse.example.
    const HostnamePolicy denyStrasse {
        u"d"_s, policy_values::kAccessGate, policy_values::kDeny, u"*.Stra\u00dfe.Example."_s, std::nullopt, {}};
    const struct
    {
        const char* name;
        QStringList hosts;
        QList<HostnamePolicy> policies;
        QStringList applied;
        QString dropped;
    } cases[] = {
        {"Unicode", {u"b\u00fccher.example"_s}, {}, {u"xn--bcher-kva.example"_s}, {}},
        {"mixed-case Unicode", {u"B\u00dcCHER.Example"_s}, {}, {u"xn--bcher-kva.example"_s}, {}},
        {"trailing dot", {u"Chat.Example."_s}, {}, {u"chat.example"_s}, {}},
        {"Unicode wildcard deny with trailing dot", {}, {denyStrasse}, {u"xn--strae-oqa.example"_s}, {}},
        {"Unicode host allowed in ASCII form", {u"chat.example"_s, u"B\u00fccher.example"_s},
            {allow(u"xn--bcher-kva.example"_s, std::nullopt)}, {u"chat.example"_s}, {}},
        {"over-long label", {overLongLabel, u"chat.example"_s}, {}, {u"chat.example"_s}, overLongLabel},
        {"over-long Unicode label", {overLongUnicodeLabel, u"chat.example"_s}, {}, {u"chat.example"_s},
            overLongUnicodeLabel},
        {"over-long name", {overLongName, u"chat.example"_s}, {}, {u"chat.example"_s}, overLongName},
        {"over-long only in ASCII form", {overLongInAscii, u"chat.example"_s}, {}, {u"chat.example"_s},
            QString::fromLatin1(QUrl::toAce(overLongInAscii))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->clear();
        // The provider applies the stored list at its start and the pull stores its data here, so
        // reusing the suite would carry one case's names into the next.
        m_suite = std::make_shared<MemoryDefaultsSuite>();
        m_service.vendors = c.hosts.isEmpty() ? QList<AiVendor>() : QList<AiVendor> {vendor(u"v"_s, c.hosts)};
        m_service.policies = c.policies;
        auto provider = startedProvider();

        EXPECT_EQ(lastAppliedDomains(), c.applied + kBuiltIns);
        EXPECT_EQ(m_log->messages().contains(u"match domain dropped name="_s + c.dropped), !c.dropped.isEmpty())
            << m_log->messages().join(u'\n').toStdString();
        runTask(provider->stopTunnel(0));
    }
}

// Blocking has to work before the service answers: the list already in the suite is applied first,
// then the first pull's list takes its place.
TEST_F(PacketTunnelProviderTest, StartAppliesTheStoredListReadsPacketsAndPulls)
{
    m_suite->setStringList(suite_keys::kMatchDomains, {u"old.example"_s});
    auto provider = makeProvider();
    EXPECT_EQ(runTask(provider->startTunnel({{u"b"_s, 1}, {u"a"_s, 2}})), std::nullopt);
    drainEvents();

    ASSERT_GE(m_configurator.applies.size(), 2);
    EXPECT_EQ(m_configurator.applies[0].settings.dnsSettings->matchDomains, QStringList {u"old.example"_s} + kBuiltIns);
    EXPECT_EQ(m_service.pulls, 1);
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"chat.example"_s} + kBuiltIns) << "the pulled list replaces it";
    EXPECT_TRUE(provider->isReadingPackets());
    EXPECT_TRUE(m_flow->isReading());
    EXPECT_EQ(PacketTunnelProvider::lastBlockedHostCount().get(), 1);
    const QStringList messages = m_log->messages();
    EXPECT_TRUE(messages.contains(u"startTunnel pid=%1 options=a,b"_s.arg(QCoreApplication::applicationPid())));
    EXPECT_TRUE(messages.contains(u"startTunnel ready"_s));
    EXPECT_TRUE(messages.contains(u"tunnel settings applied; reading packetFlow"_s));
    EXPECT_TRUE(messages.contains(u"policy pull blocked=1 linked=false"_s));
}

// A failure to apply the first settings ends the start before a path monitor is made, packets are
// read or a pull begins. Its text is returned to the caller and logged twice, first for the
// settings and then for the start.
TEST_F(PacketTunnelProviderTest, ARefusedStartStartsNothing)
{
    m_configurator.failure = u"no link named vtun0"_s;
    auto provider = makeProvider();
    EXPECT_EQ(runTask(provider->startTunnel({})), std::optional(u"no link named vtun0"_s));
    drainEvents();
    EXPECT_EQ(m_service.pulls, 0);
    EXPECT_FALSE(provider->isReadingPackets());
    EXPECT_EQ(m_monitor, nullptr);
    QStringList errors;
    for (const auto& entry : m_log->entries()) {
        if (entry.level == LogLevel::error)
            errors.append(entry.message);
    }
    EXPECT_EQ(errors,
        (QStringList {
            u"setTunnelNetworkSettings failed: no link named vtun0"_s, u"startTunnel failed: no link named vtun0"_s}));
}

// Once the first satisfied report has been taken as the current path, a change back to satisfied
// means a new network and leads to a pull. Losing the path does not.
TEST_F(PacketTunnelProviderTest, OnlyTheSecondSatisfiedPathUpdatePulls)
{
    auto provider = startedProvider();
    ASSERT_NE(m_monitor, nullptr);
    m_monitor->report(PathStatus::unsatisfied);
    m_monitor->report(PathStatus::satisfied);
    drainEvents();
    EXPECT_EQ(m_service.pulls, 1) << "the first satisfied report is the current path";
    // Without this the pull asked for below would be held back, and the last count would still be
    // 1.
    passTheAskSpacing();
    m_monitor->report(PathStatus::unsatisfied);
    drainEvents();
    EXPECT_EQ(m_service.pulls, 1);
    m_monitor->report(PathStatus::satisfied);
    drainEvents();
    EXPECT_EQ(m_service.pulls, 2);
}

TEST_F(PacketTunnelProviderTest, WakePullsAndSleepDoesNot)
{
    auto provider = startedProvider();
    provider->sleep();
    drainEvents();
    EXPECT_EQ(m_service.pulls, 1);
    passTheAskSpacing();
    provider->wake();
    drainEvents();
    EXPECT_EQ(m_service.pulls, 2);
    EXPECT_TRUE(m_log->messages().contains(u"sleep"_s));
    EXPECT_TRUE(m_log->messages().contains(u"wake; pulling policy"_s));
}

// Eight asks 5 s apart stay far below the 300 s of the steady interval, so the counts here come
// from the messages alone.
TEST_F(PacketTunnelProviderTest, OnlyAnExactReloadMessagePullsAndIsAnswered)
{
    auto provider = startedProvider();
    struct Case
    {
        const char* name;
        QByteArray message;
        std::optional<QByteArray> answer;
    };
    const Case cases[] = {
        {"reload", "reload", QByteArray("ok")},
        {"capital letter", "Reload", std::nullopt},
        {"trailing newline", "reload\n", std::nullopt},
        {"not text", QByteArray("\xff\xfe", 2), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        passTheAskSpacing();
        const int before = m_service.pulls;
        int answers = 0;
        std::optional<QByteArray> answer = QByteArray("unset");
        provider->handleAppMessage(c.message, kCaller, [&](std::optional<QByteArray> data) {
            ++answers;
            answer = std::move(data);
        });
        drainEvents();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(m_service.pulls, before + (c.answer ? 1 : 0));
        // Without a completion nothing is answered, and "reload" still pulls.
        passTheAskSpacing();
        provider->handleAppMessage(c.message, kCaller, {});
        drainEvents();
        EXPECT_EQ(m_service.pulls, before + (c.answer ? 2 : 0));
    }
    EXPECT_TRUE(m_log->messages().contains(u"app message: pull policy now"_s));
    EXPECT_TRUE(m_log->messages().contains(u"app message ignored"_s));
}

// Between 270 and 300 s, and not the same for every device.
TEST(SteadyPullInterval, IsThreeHundredSecondsLessARandomTenth)
{
    QSet<qint64> seen;
    for (int draw = 0; draw < 50; ++draw) {
        const auto interval = PacketTunnelProvider::steadyPullInterval();
        EXPECT_GE(interval, 270s);
        EXPECT_LE(interval, 300s);
        seen.insert(interval.count());
    }
    EXPECT_GT(seen.size(), 1);
}

// Without any caller, packets or network change, the loop pulls once the steady interval has passed since the
// last pull began, on the dot although its waits are otherwise up to 60 s; any other pull restarts the count.
TEST_F(PacketTunnelProviderTest, TheLoopPullsOnItsOwnOnASteadyInterval)
{
    // Longer than the longest wait of 60 s, so the loop cannot reach it in one wait: 60 s and then
    // 30 s bring it there on time.
    m_steadyPullEvery = 90s;
    auto provider = startedProvider();
    ASSERT_EQ(m_service.pulls, 1);
    advance(89s);
    EXPECT_EQ(m_service.pulls, 1);
    advance(1s);
    EXPECT_EQ(m_service.pulls, 2);

    // The second pull began at 90 s and would be followed at 180 s. The reload at 120 s moves that
    // to 210 s, so nothing may happen up to 209 s.
    advance(30s);
    provider->handleAppMessage("reload", kCaller, {});
    drainEvents();
    ASSERT_EQ(m_service.pulls, 3);
    advance(89s);
    EXPECT_EQ(m_service.pulls, 3);
    advance(1s);
    EXPECT_EQ(m_service.pulls, 4);
}

TEST_F(PacketTunnelProviderTest, PacketsPullOnlyOnceThreeHundredSecondsHavePassed)
{
    // Only packets may pull here.
    m_steadyPullEvery = 1h;
    auto provider = startedProvider();
    ASSERT_EQ(m_service.pulls, 1);
    advance(299s);
    provider->pullIfStale();
    drainEvents();
    EXPECT_EQ(m_service.pulls, 1);
    advance(1s);
    ASSERT_TRUE(m_flow->deliver({std::vector<std::uint8_t>(20, 0x45)}));
    drainEvents();
    EXPECT_EQ(m_service.pulls, 2) << "a batch exactly 300 s after the pull began";
}

// The loop evaluates the policies it already has again when the grant runs out, so the host is
// blocked on time without asking the service. The wait after the first pull is 10 s, by the rule
// of nextCheckWait.
TEST_F(PacketTunnelProviderTest, AnExpiringGrantIsUndoneWithoutAPull)
{
    const QString in10s = rfc3339::format(m_clock.now().addSecs(10));
    m_service.policies = {allow(u"chat.example"_s, in10s)};
    auto provider = startedProvider();
    ASSERT_EQ(m_service.pulls, 1);
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"vantrel-placeholder.invalid"_s});
    const auto applies = m_configurator.applies.size();

    advance(9s);
    EXPECT_EQ(m_configurator.applies.size(), applies) << "an unchanged list applies nothing";
    advance(1s);
    EXPECT_EQ(m_service.pulls, 1);
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"chat.example"_s} + kBuiltIns);
    EXPECT_EQ(m_configurator.applies.size(), applies + 1);

    // Long enough for at least one more pass, since no wait exceeds 60 s; it finds the same list
    // and applies nothing.
    advance(60s);
    EXPECT_EQ(m_configurator.applies.size(), applies + 1);
    // The count belongs to the pull, which found the host allowed; it stays 0 although the host is
    // blocked by now.
    EXPECT_EQ(PacketTunnelProvider::lastBlockedHostCount().get(), 0) << "recomputations do not count";
}

// A reply that takes long must not hold a grant past its end: the pull computed the list before the expiry, so
// the next pass comes after the shortest wait.
TEST_F(PacketTunnelProviderTest, AGrantThatEndsDuringASlowPullEndsRightAfterIt)
{
    // The pull starts at 0 s, evaluates for that time and returns at 10 s, while the grant ends at
    // 5 s. The end lies between computation and now, so nextCheckWait gives 1 s and the host is
    // blocked at 11 s.
    m_service.policies = {allow(u"chat.example"_s, rfc3339::format(m_clock.now().addSecs(5)))};
    m_service.pullDuration = 10s;
    auto provider = startedProvider();
    advance(10s);
    ASSERT_EQ(m_service.pulls, 1);
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"vantrel-placeholder.invalid"_s}) << "computed before the expiry";
    advance(1s);
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"chat.example"_s} + kBuiltIns);
    EXPECT_EQ(m_service.pulls, 1);
}

// Any account with a session may ask in a loop; the service sees one pull per spacing, and the last ask is served.
TEST_F(PacketTunnelProviderTest, AsksArePulledForOncePerSpacingAndNoneIsLeftBehind)
{
    auto provider = startedProvider();
    ASSERT_EQ(m_service.pulls, 1);
    // Asks come from 0 s to 9.9 s and the clock ends at 10 s. The one from 9.9 s is held until
    // then and served by the third pull, so none is open afterwards.
    for (int ask = 0; ask < 100; ++ask) {
        provider->handleAppMessage("reload", kCaller, {});
        advance(100ms);
    }
    EXPECT_EQ(m_service.pulls, 3) << "at the start, 5 s and 10 s";
    passTheAskSpacing();
    EXPECT_EQ(m_service.pulls, 3) << "asks that stopped pull nothing more";
}

// The pull under way may have been answered before what the reload is about: one more pull follows it as soon as
// the spacing allows, not after the next wait.
TEST_F(PacketTunnelProviderTest, AReloadDuringAPullLeadsToOneMorePullOnceTheSpacingHasPassed)
{
    auto provider = startedProvider();
    // On the clock: the first pull at 0 s, the second from 5 s to 7 s with the reload arriving at
    // its start. The spacing counts from the beginning of a pull, so the third comes at 10 s,
    // which is 3 s after the second ended.
    passTheAskSpacing();
    m_service.pullDuration = 2s;
    provider->requestNetworkPull();
    drainEvents();
    ASSERT_EQ(m_service.pulls, 2);
    provider->handleAppMessage("reload", kCaller, {});
    advance(2s);
    EXPECT_EQ(m_service.pulls, 2) << "within the spacing";
    advance(3s);
    EXPECT_EQ(m_service.pulls, 3);
}

TEST_F(PacketTunnelProviderTest, AStoppedLoopAppliesNothingAfterItsStop)
{
    auto provider = startedProvider();
    m_service.pullDuration = 5s;
    // Makes the next list differ from the applied one. An unchanged list applies nothing, so
    // without this vendor the count of applies could not show a late apply.
    m_service.vendors.append(vendor(u"other"_s, {u"other.example"_s}));
    provider->requestNetworkPull();
    drainEvents();
    const auto applies = m_configurator.applies.size();

    bool stopped = false;
    // Values are passed as parameters, not captured: the closure is gone after this statement,
    // while the coroutine may still be suspended in stopTunnel and needs them.
    [](std::shared_ptr<PacketTunnelProvider> p, bool* done) -> QCoro::Task<> {
        co_await p->stopTunnel(1);
        *done = true;
    }(provider, &stopped);
    drainEvents();
    EXPECT_TRUE(stopped) << "the pull was cancelled with the loop";
    advance(120s);
    EXPECT_EQ(m_configurator.applies.size(), applies);
    EXPECT_EQ(m_clock.pendingSleeps(), 0);
    EXPECT_TRUE(m_log->messages().contains(u"stopTunnel reason=1"_s));
}

TEST_F(PacketTunnelProviderTest, ASecondStartReplacesTheLoopsAndTheCurrentProvider)
{
    auto provider = startedProvider();
    FakePathMonitor* first = m_monitor;
    ASSERT_EQ(m_clock.pendingSleeps(), 1);
    // The restart keeps the spacing: the new loop wants to pull first, but the last pull began at
    // this same moment on the clock, so its own comes 5 s later.
    EXPECT_EQ(runTask(provider->startTunnel({})), std::nullopt);
    drainEvents();
    EXPECT_NE(m_monitor, first);
    EXPECT_EQ(m_clock.pendingSleeps(), 1) << "one loop waits, not two";
    passTheAskSpacing();
    EXPECT_EQ(m_service.pulls, 2) << "the new loop pulls first, once the spacing allows";

    auto other = startedProvider();
    // Both providers pull from the same scripted service, so a rise by exactly one shows that the
    // static request reached one of them.
    const int pulls = m_service.pulls;
    passTheAskSpacing();
    PacketTunnelProvider::requestPolicyPull();
    drainEvents();
    EXPECT_EQ(m_service.pulls, pulls + 1);
    runTask(other->stopTunnel(0));
    // The fixture's share has to go as well, or reset would not release the provider. The first
    // provider is still running, and the request below must not fall back to it.
    m_providers.removeAll(other);
    other.reset();
    PacketTunnelProvider::requestPolicyPull();
    drainEvents();
    EXPECT_EQ(m_service.pulls, pulls + 1) << "a released provider is not asked";
}

TEST_F(PacketTunnelProviderTest, AFailedStoreIsLoggedAndTheComputedListStillApplies)
{
    // openSuite now returns null, so the list cannot be stored. What is applied comes from the
    // pull's result and not from the suite, and the one host appears in the error line as count=1.
    m_suiteOpens = false;
    auto provider = startedProvider();
    EXPECT_EQ(lastAppliedDomains(), QStringList {u"chat.example"_s} + kBuiltIns);
    bool logged = false;
    for (const auto& entry : m_log->entries())
        logged |= entry.level == LogLevel::error && entry.message == u"matchDomains store failed count=1"_s;
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace vantrel
