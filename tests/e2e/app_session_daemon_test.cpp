// The whole road of one access request, with the agent's session against the real daemon over the real local
// service: linking, the hand-off of the session to the daemon, the catalog host answered NXDOMAIN, a request
// approved for a few seconds that lets the host resolve, and the host blocked again when the grant ends.
#include "agent/session/access_request_api.h"
#include "agent/session/agent_extension_client.h"
#include "agent/session/app_session.h"
#include "agent/session/extension_token_broker.h"
#include "agent/session/system_extension_service.h"
#include "core/device_session_store.h"
#include "core/kit/build_settings.h"
#include "tests/e2e/daemon_namespace_fixture.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/print_line.h"
#include "tools/device_service_emulator/realtime_gateway.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::kCatalogHost;
using test::spinUntil;

QCoro::Task<std::optional<QString>> runningBuild()
{
    const auto status = co_await AgentExtensionClient::shared().fetchStatus();
    co_return status ? std::optional(status->extensionVersion) : std::nullopt;
}

class AppSessionDaemonTest : public test::DaemonNamespaceFixture
{
protected:
    void SetUp() override
    {
        DaemonNamespaceFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        ASSERT_NE(m_gateway.listenOnLoopback(), 0);
        m_service.state().deviceAuthorization.interval = 1;
        // The agent's folders and endpoints are the test's; the daemon of this build is the installed one.
        qputenv("VANTREL_WEB_ORIGIN", m_service.origin().toUtf8());
        qputenv("VANTREL_REALTIME_GATEWAY", m_gateway.host().toUtf8());
        qputenv("VANTREL_DAEMON_RUNTIME_DIR", path(u"run"_s).toUtf8());
        qputenv("VANTREL_DAEMON_EXECUTABLE", daemonExecutable().toUtf8());
        qputenv("VANTREL_USER_DATA_DIR", path(u"agent-data"_s).toUtf8());
        qputenv("VANTREL_USER_RUNTIME_DIR", path(u"agent-run"_s).toUtf8());
        qputenv("VANTREL_USER_CONFIG_DIR", path(u"agent-config"_s).toUtf8());
        qputenv("VANTREL_MANAGED_CONFIG", path(u"managed.json"_s).toUtf8());
        // No keychain for root in a test: the agent keeps its copy of the session in memory.
        DeviceSessionStore::replaceSessionStorage(m_storage);
        DeviceSessionStore::setTokenBroker(nullptr);
    }

    void TearDown() override
    {
        m_session.reset();
        test::drainEvents();
        DeviceSessionStore::setTokenBroker(nullptr);
        DaemonNamespaceFixture::TearDown();
    }

    // The production environment, except that the daemon's activation never runs the pkexec helper.
    AppSession& makeSession()
    {
        AppSessionEnvironment environment = AppSessionEnvironment::production();
        environment.makeTunnel = [service = m_activation.get()](ProtectionStatus status, QSettings* defaults) {
            TunnelManager::Dependencies dependencies = TunnelManager::Dependencies::system(defaults);
            dependencies.submitActivation
                = [service](DaemonServiceRequest request) { service->submit(std::move(request)); };
            return std::make_unique<TunnelManager>(status, std::move(dependencies));
        };
        m_session = std::make_unique<AppSession>(std::move(environment));
        return *m_session;
    }

    std::optional<AgentExtensionStatus> daemonStatus()
    {
        return test::runTask(AgentExtensionClient::shared().fetchStatus());
    }

    bool daemonBlocks(qint64 count)
    {
        const auto status = daemonStatus();
        return status && status->linked && status->blockedHostCount == count;
    }

    emulator::RealtimeGateway m_gateway {m_service.state()};
    std::shared_ptr<test::MemorySessionStorage> m_storage = std::make_shared<test::MemorySessionStorage>();
    std::shared_ptr<test::NoDaemonServiceHelper> m_helper = std::make_shared<test::NoDaemonServiceHelper>();
    std::shared_ptr<SystemExtensionService> m_activation = std::make_shared<SystemExtensionService>(
        m_helper, &runningBuild, QLatin1String(build::kBuildNumber), &Clock::system());
    std::unique_ptr<AppSession> m_session;
};

TEST_F(AppSessionDaemonTest, LinksAndAnApprovedRequestUnblocksTheHostUntilItsGrantEnds)
{
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"daemon ready"_s); }, 30s)) << daemonOutput();
    AppSession& session = makeSession();

    // The user links the computer; the service approves the code the session shows.
    session.startLinking();
    ASSERT_TRUE(spinUntil([&] { return session.userCode().has_value(); }))
        << session.linkError().value_or(u""_s).toStdString();
    for (auto& grant : m_service.state().deviceAuthorization.grants) {
        if (grant.userCode == session.userCode())
            grant.approved = true;
    }
    ASSERT_TRUE(spinUntil([&] { return session.isLinked() && daemonLogged(u"xpc adopt: saved"_s); }, 30s))
        << session.linkError().value_or(u""_s).toStdString() << daemonOutput();

    // The daemon owns the session now: the agent keeps no copy and asks the daemon for its tokens.
    EXPECT_TRUE(spinUntil([&] {
        return !DeviceSessionStore::loadStoredTokens()
            && dynamic_cast<ExtensionTokenBroker*>(DeviceSessionStore::currentTokenBroker().get());
    })) << "stored="
        << DeviceSessionStore::loadStoredTokens().has_value()
        << " broker=" << bool(DeviceSessionStore::currentTokenBroker()) << daemonOutput();
    EXPECT_FALSE(session.linkConflict());
    ASSERT_TRUE(spinUntil([&] { return daemonBlocks(1); }, 30s)) << daemonOutput() << receivedRequests().toStdString();
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 10s)) << "the catalog host is answered by the tunnel";
    ASSERT_TRUE(spinUntil([&] { return session.tunnel().status() == ProtectionStatus::on; }, 30s))
        << session.tunnel().lastErrorText().toStdString() << daemonOutput();
    ASSERT_TRUE(spinUntil([&] { return m_gateway.openConnections() == 1; }));

    // An access request goes out with the daemon's token and lists as pending.
    test::runTask(DeviceAPIClient::submitAccessRequest(kCatalogHost, u"1h"_s, u"for a report"_s));
    test::runTask(session.loadRequests());
    ASSERT_EQ(session.requests().size(), 1);
    EXPECT_EQ(session.requests().constFirst().status, u"pending"_s);
    EXPECT_TRUE(daemonBlocks(1));

    // An administrator approves it for a few seconds; the service's realtime event brings the session's reload.
    // The grant ends on a whole second, as the service writes it.
    const QDateTime approval = QDateTime::currentDateTimeUtc();
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(approval.toSecsSinceEpoch() + 8, Qt::UTC);
    ASSERT_TRUE(m_service.state().approveAccessRequest(session.requests().constFirst().id, expiry));
    m_gateway.pushEvent(u"access_request.approved"_s);
    // The granted host leaves the tunnel: the namespace's resolver answers it itself.
    ASSERT_TRUE(resolvesTo(kCatalogHost, u"REFUSED"_s, 30s)) << daemonOutput();
    const qint64 approvalToUnblocked = approval.msecsTo(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(spinUntil(
        [&] { return !session.requests().isEmpty() && session.requests().constFirst().status == u"approved"_s; }));
    EXPECT_TRUE(daemonBlocks(0));
    EXPECT_TRUE(daemonLogged(u"policy pull blocked=0 linked=true"_s)) << daemonOutput();
    ASSERT_LT(QDateTime::currentDateTimeUtc(), expiry) << "the grant ended before the road was measured";

    // The daemon's sync loop wakes at the grant's end and blocks the host again.
    ASSERT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 30s)) << daemonOutput();
    const qint64 expiryToBlocked = expiry.msecsTo(QDateTime::currentDateTimeUtc());
    test::printLine(u"road timing approval_to_unblocked_ms=%1 expiry_to_blocked_ms=%2"_s.arg(approvalToUnblocked)
                        .arg(expiryToBlocked));
    EXPECT_FALSE(m_helper->asked);
}

} // namespace
} // namespace vantrel
