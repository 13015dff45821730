// The daemon end to end, inside a network namespace of the test's own, starting from a stored session.
#include "agent/session/agent_extension_client.h"
#include "agent/session/ipc_tunnel_provider_session.h"
#include "agent/session/system_extension_service.h"
#include "agent/session/tunnel_manager.h"
#include "core/agent_extension_protocol.h"
#include "core/kit/rfc3339.h"
#include "tests/e2e/daemon_namespace_fixture.h"

#include <QSettings>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::kCatalogHost;
using test::kOtherHost;

using DnsDaemonNamespaceTest = test::LinkedDaemonFixture;

// The test reads the daemon's state from DNS answers. NXDOMAIN means the name went to the tunnel
// and was blocked there, REFUSED means it was not sent to the tunnel. The same catalog host
// therefore goes from NXDOMAIN to REFUSED under the grant, back to NXDOMAIN at expiry, and ends at
// REFUSED once the daemon is gone.
TEST_F(DnsDaemonNamespaceTest, BlocksTheCatalogFollowsAGrantAndTakesEverythingDownOnExit)
{
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"policy pull blocked=1 linked=true"_s); }, 30s))
        << m_daemonOutput.toStdString() << receivedRequests().toStdString();

    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 10s)) << "a catalog host is answered by the tunnel";
    EXPECT_EQ(resolve(u"www."_s + kCatalogHost), u"NXDOMAIN"_s) << "and so is every name below it";
    EXPECT_EQ(resolve(kOtherHost), u"REFUSED"_s) << "a name outside the catalog never reaches the tunnel";

    // An approved request: allowed for a few seconds, effective after "reload", undone when it expires.
    const QDateTime expiry
        = QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() + 12, Qt::UTC);
    // The expiry is cut to whole seconds before 12 is added, so the grant has between 11 and 12
    // seconds to live. That leaves room for the 10 second wait for REFUSED, and the 30 second wait
    // after it outlasts the grant.
    m_service.state().policies = QJsonArray {QJsonObject {{u"id"_s, u"grant"_s}, {u"type"_s, u"access-gate"_s},
        {u"effect"_s, u"allow"_s}, {u"pattern"_s, kCatalogHost}, {u"expiresAt"_s, rfc3339::format(expiry)},
        {u"managedUserIds"_s, QJsonArray()}}};
    EXPECT_EQ(callTunnelControl(TunnelControl::kSendProviderMessage, QByteArray("reload")), IpcValue(QByteArray("ok")));
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"REFUSED"_s, 10s)) << "the granted host leaves the tunnel";
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 30s)) << "and is blocked again once the grant expires";
    // Shows that the block did not come back early. The comma expression runs when the check
    // fails: daemonLogged({}) is called for its effect on m_daemonOutput, which is read after it.
    EXPECT_GE(QDateTime::currentDateTimeUtc(), expiry) << (daemonLogged({}), m_daemonOutput.toStdString());

    m_daemon.terminate();
    ASSERT_TRUE(test::spinUntil([&] { return m_daemon.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(m_daemon.exitCode(), 0) << m_daemon.readAll().toStdString();
    // REFUSED rather than no answer: the resolver still runs, and the name is no longer routed to
    // the tunnel.
    EXPECT_EQ(resolve(kCatalogHost), u"REFUSED"_s) << "the split DNS is gone";
    // The servers file has to be there and empty. A deleted file fails the open, a leftover entry
    // fails the comparison.
    QFile servers(path(u"run/dnsmasq-servers.conf"_s));
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_EQ(servers.readAll(), QByteArray());
    const auto ip = [](const QStringList& arguments) {
        return QString::fromUtf8(test::ScopedNetworkNamespace::run(QStringList {u"ip"_s} + arguments));
    };
    // Without "table all", ip lists the main table, and a route left in a table of its own would
    // go unnoticed. IPv4 and IPv6 keep separate routes and rules, so each is asked for by itself.
    EXPECT_FALSE(ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"all"_s}).contains(u"198.18.0.1"_s));
    EXPECT_FALSE(ip({u"-6"_s, u"route"_s, u"show"_s, u"table"_s, u"all"_s}).contains(u"fd56:616e:7472:656c::1"_s));
    // Rules are kept apart from the routes they lead to, so an emptied table does not prove that
    // its rule went too.
    EXPECT_FALSE(ip({u"-4"_s, u"rule"_s}).contains(u"lookup 19818"_s));
    EXPECT_FALSE(ip({u"-6"_s, u"rule"_s}).contains(u"lookup 19818"_s));
}

// Names written in Unicode, in capitals or with a trailing dot are blocked in the ASCII form that programs
// ask resolvers for; a name that can never be a DNS name is left out, and the rest still applies.
TEST_F(DnsDaemonNamespaceTest, BlocksInternationalNamesInTheFormResolversAreAskedFor)
{
    // A DNS label holds at most 63 bytes, so 64 letters are one too many.
    const QString overLong = QString(64, u'a') + u".example"_s;
    // The same name is given twice, as "Bücher.Example." and "BÜCHER.Example.". Lower case, no
    // trailing dot and Punycode turn both into xn--bcher-kva.example.
    m_service.state().vendors = QJsonArray {
        QJsonObject {{u"id"_s, u"books"_s}, {u"name"_s, u"Books"_s}, {u"mainDomain"_s, u"B\u00fccher.Example."_s},
            {u"hosts"_s, QJsonArray {u"B\u00dcCHER.Example."_s, overLong}}, {u"logoUrl"_s, QString()}}};
    m_service.state().policies = QJsonArray {QJsonObject {{u"id"_s, u"deny"_s}, {u"type"_s, u"access-gate"_s},
        {u"effect"_s, u"deny"_s}, {u"pattern"_s, u"*.Stra\u00dfe.example"_s}, {u"managedUserIds"_s, QJsonArray()}}};
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"policy pull blocked=3 linked=true"_s); }, 30s))
        << daemonOutput() << receivedRequests().toStdString();

    EXPECT_TRUE(resolvesTo(u"xn--bcher-kva.example"_s, u"NXDOMAIN"_s, 10s)) << daemonOutput();
    // The sharp s is kept and encoded, giving xn--strae-oqa; a mapping to "strasse" would block a
    // different name. The www label checks that the "*." pattern covers names below the domain.
    EXPECT_EQ(resolve(u"www.xn--strae-oqa.example"_s), u"NXDOMAIN"_s);
    EXPECT_EQ(resolve(kOtherHost), u"REFUSED"_s);
    EXPECT_TRUE(daemonLogged(u"match domain dropped name="_s + overLong)) << daemonOutput();
}

// Gives nullopt when the daemon returns no status. The coroutine keeps the bare pointer across its
// suspension, so the client has to outlive the task.
QCoro::Task<std::optional<QString>> runningBuild(AgentExtensionClient* client)
{
    const auto status = co_await client->fetchStatus();
    co_return status ? std::optional(status->extensionVersion) : std::nullopt;
}

// The agent's tunnel manager against this daemon; this test is the agent, and the daemon of this build is
// the installed one.
struct AgentSide
{
    explicit AgentSide(const QString& runtimeFolder, const QString& defaultsFile)
        : defaults(defaultsFile, QSettings::IniFormat)
    {
        // The folder reaches both socketPath() calls through the process environment, so they have
        // to run before the variable is unset again.
        qputenv("VANTREL_DAEMON_RUNTIME_DIR", runtimeFolder.toUtf8());
        const IpcPeerRequirement daemon {QStringLiteral(VANTREL_DAEMON), 0u, true};
        session = std::make_shared<IpcTunnelProviderSession>(TunnelControl::socketPath(), daemon);
        client = std::make_unique<AgentExtensionClient>(VantrelAgentExtensionXPC::socketPath(), daemon);
        qunsetenv("VANTREL_DAEMON_RUNTIME_DIR");
        // The callback looks up client through this when it is called. The QSettings member can be
        // neither copied nor moved, so an AgentSide keeps its address.
        service = std::make_unique<SystemExtensionService>(
            helper, [this] { return runningBuild(client.get()); }, QLatin1String(build::kBuildNumber),
            &Clock::system());
        tunnel = std::make_unique<TunnelManager>(ProtectionStatus::off,
            TunnelManager::Dependencies {
                session, [this](DaemonServiceRequest request) { service->submit(std::move(request)); }, &defaults});
    }

    // Members are destroyed in reverse order: tunnel goes first, while the service and the
    // defaults it refers to still exist. Keep those declared above it.
    QSettings defaults;
    std::shared_ptr<IpcTunnelProviderSession> session;
    std::unique_ptr<AgentExtensionClient> client;
    // Set by its initializer before the constructor body runs, so it can be passed to the service
    // there. The tests read its asked flag afterwards.
    std::shared_ptr<test::NoDaemonServiceHelper> helper = std::make_shared<test::NoDaemonServiceHelper>();
    std::unique_ptr<SystemExtensionService> service;
    std::unique_ptr<TunnelManager> tunnel;
};

TEST_F(DnsDaemonNamespaceTest, TunnelManagerEnablesProtectionReloadsAndRemovesTheConfiguration)
{
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"daemon ready"_s); }, 30s)) << m_daemonOutput.toStdString();
    AgentSide agent(path(u"run"_s), path(u"defaults.ini"_s));
    TunnelManager& tunnel = *agent.tunnel;

    test::runTask(tunnel.refresh());
    // No polkit in the namespace: the daemon refuses the save, and the enabled configuration it holds stays.
    test::runTask(tunnel.enableProtection(true));
    // The running daemon is already of this build, so activation has to succeed without asking the
    // service helper. The refused save must not show up as a denied VPN permission either.
    EXPECT_EQ(tunnel.extensionState(), SystemExtensionState(SystemExtensionState::Kind::activated));
    EXPECT_FALSE(agent.helper->asked);
    EXPECT_FALSE(tunnel.vpnPermissionDenied());
    ASSERT_TRUE(test::spinUntil([&] { return tunnel.status() == ProtectionStatus::on; }, 30s))
        << tunnel.lastErrorText().toStdString() << (daemonLogged({}), m_daemonOutput.toStdString());
    EXPECT_EQ(agent.defaults.value(kLaunchProtectionKey).toString(), u"on"_s);

    const auto answer = test::runTask(agent.session->sendProviderMessage("reload"));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // template.
    EXPECT_EQ(answer, (std::variant<QByteArray, TunnelControlError>(QByteArray("ok"))));
    test::runTask(tunnel.reloadProviderHostList());

    // Nothing turns protection off; removing the configuration ends it. This test runs as root, which may.
    test::runTask(TunnelManager::removeConfiguration(agent.session));
    // The removal went through the session and not through this manager, which has to notice the
    // change by itself and must not record it as an error.
    EXPECT_TRUE(test::spinUntil([&] { return tunnel.status() == ProtectionStatus::off; }, 20s));
    EXPECT_FALSE(QFile::exists(path(u"state/vpn-configuration.json"_s)));
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
}

// Without a split-DNS service the daemon says so in one line, the agent's protection card shows why the tunnel
// keeps failing, and the tunnel comes up by itself once a service is there.
TEST_F(DnsDaemonNamespaceTest, WithoutASplitDnsServiceTheAgentLearnsWhyAndTheTunnelComesUpOnceThereIsOne)
{
    // Stopped before the daemon starts, so that its first attempt already finds no split-DNS
    // service.
    stopDnsmasq();
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"daemon ready"_s); }, 30s)) << daemonOutput();
    AgentSide agent(path(u"run"_s), path(u"defaults.ini"_s));
    TunnelManager& tunnel = *agent.tunnel;
    test::runTask(tunnel.refresh());

    // The parenthesis stays open because this is matched as a part of the error text, which begins
    // with the general sentence checked below.
    const QString reason = u"(no split-DNS service: systemd-resolved is not running and dnsmasq is not reachable"_s;
    ASSERT_TRUE(test::spinUntil([&] { return tunnel.lastErrorText().contains(reason); }, 60s))
        << tunnel.lastErrorText().toStdString() << daemonOutput();
    EXPECT_TRUE(tunnel.lastErrorText().startsWith(u"Protection keeps stopping as soon as it starts"_s));
    daemonLogged({});
    // The tunnel has failed repeatedly by now, yet the line may appear once: retries must not fill
    // the log.
    EXPECT_EQ(QString::fromUtf8(m_daemonOutput).count(u"; protection starts once systemd-resolved runs"_s), 1)
        << daemonOutput();

    startDnsmasq();
    // Neither the manager nor the daemon is told that dnsmasq is back. The long wait leaves time
    // for a retry to find it, and the earlier error has to be cleared by then.
    EXPECT_TRUE(test::spinUntil([&] { return tunnel.status() == ProtectionStatus::on; }, 90s)) << daemonOutput();
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 10s));
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
}

} // namespace
} // namespace vantrel
