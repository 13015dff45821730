#pragma once

#include "agent/session/app_session.h"
#include "agent/session/background_session_storage.h"
#include "agent/session/device_realtime_client.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/session/session_extension.h"
#include "core/device_api_client.h"
#include "core/device_session_store.h"
#include "platform/authorization/fake_admin_approval.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "platform/managed_preferences/fake_managed_preferences.h"
#include "tests/agent/session/fake_tunnel_provider_session.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"
#include "tools/device_service_emulator/device_service_emulator.h"
#include "tools/device_service_emulator/realtime_gateway.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace vantrel::test {

// The daemon as the session sees it: a scripted status and hand-off answers; a session it saved is then
// the one its broker hands out.
class FakeSessionExtension final : public SessionExtension
{
public:
    std::optional<AgentExtensionStatus> status;
    std::optional<QString> adoptAnswer;
    std::optional<QString> replaceAnswer;
    int statusCalls = 0;
    QList<AgentSessionHandoff> adopted;
    QList<AgentSessionHandoff> replaced;
    std::optional<DeviceTokens> held;

    QCoro::Task<std::optional<AgentExtensionStatus>> fetchStatus() override
    {
        ++statusCalls;
        co_return status;
    }
    QCoro::Task<std::optional<QString>> adoptSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds) override
    {
        adopted.append(handoff);
        keepIfSaved(adoptAnswer, handoff);
        co_return adoptAnswer;
    }
    QCoro::Task<std::optional<QString>> replaceSessionCall(
        AgentSessionHandoff handoff, std::chrono::milliseconds) override
    {
        replaced.append(handoff);
        keepIfSaved(replaceAnswer, handoff);
        co_return replaceAnswer;
    }
    std::shared_ptr<DeviceTokenBroker> makeTokenBroker() override { return std::make_shared<Broker>(this); }

private:
    class Broker final : public DeviceTokenBroker
    {
    public:
        explicit Broker(FakeSessionExtension* owner)
            : m_owner(owner)
        { }
        QCoro::Task<BrokeredAccess> accessToken(std::optional<QString>) override
        {
            const auto held = m_owner->held;
            co_return held ? BrokeredAccess::token(held->accessToken, held->accessExpiresAt)
                           : BrokeredAccess::unavailable();
        }
        QCoro::Task<> unlink() override { co_return; }

    private:
        FakeSessionExtension* m_owner;
    };

    void keepIfSaved(const std::optional<QString>& answer, const AgentSessionHandoff& handoff)
    {
        if (answer == QStringLiteral("saved")) {
            held = handoff.tokens;
            status = AgentExtensionStatus {true, QStringLiteral("1"), std::nullopt};
        }
    }
};

// Enrolls by telling the fake daemon it now holds a session.
class FakeManagedEnroller final : public ManagedEnroller
{
public:
    explicit FakeManagedEnroller(FakeSessionExtension* extension)
        : m_extension(extension)
    { }

    std::optional<AgentEnrollReply> reply;
    int enrollments = 0;

    QCoro::Task<std::optional<AgentEnrollReply>> enroll(ManagedEnrollmentConfig) override
    {
        ++enrollments;
        if (reply && reply->outcome == AgentEnrollReply::Outcome::enrolled)
            m_extension->status = AgentExtensionStatus {true, QStringLiteral("1"), std::nullopt};
        co_return reply;
    }

private:
    FakeSessionExtension* m_extension;
};

// An `AppSession` on the real core against the emulator and its realtime gateway, with the daemon, the
// tunnel, the administrator prompt and the managed configuration faked, on a virtual clock that starts at
// the real time (the emulator's tokens expire in real time).
class AppSessionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_NE(m_emulator.listenOnLoopback(), 0);
        ASSERT_NE(m_gateway.listenOnLoopback(), 0);
        qputenv("VANTREL_WEB_ORIGIN", m_emulator.origin().toUtf8());
        qputenv("VANTREL_REALTIME_GATEWAY", m_gateway.host().toUtf8());
        qputenv("VANTREL_DAEMON_RUNTIME_DIR", m_folder.path().toUtf8());
        qputenv("VANTREL_USER_RUNTIME_DIR", m_folder.path().toUtf8());
        DeviceSessionStore::replaceSessionStorage(m_storage);
        DeviceSessionStore::setTokenBroker(nullptr);
        m_emulator.state().vendors = QJsonArray {vendor(QStringLiteral("chat"), QStringLiteral("chat.example"))};
    }

    // Sleeps still waiting on the clock end here, while the clock is alive to finish them.
    void TearDown() override
    {
        m_session.reset();
        m_tunnelSession->releaseWaiters();
        // Loads the session started may still wait for their replies; once it is gone they start no more. They
        // end while the emulator still answers, or they would be left suspended when the process ends.
        test::spinUntil([] { return DeviceAPIClient::urlSession().findChildren<QNetworkReply*>().isEmpty(); });
        drainEvents();
        DeviceSessionStore::setTokenBroker(nullptr);
    }

    static QJsonObject vendor(const QString& id, const QString& domain)
    {
        return QJsonObject {{QStringLiteral("id"), id}, {QStringLiteral("name"), id},
            {QStringLiteral("mainDomain"), domain}, {QStringLiteral("hosts"), QJsonArray {domain}},
            {QStringLiteral("logoUrl"), QStringLiteral("https://") + domain + QStringLiteral("/logo.svg")}};
    }

    // Tokens the emulator accepts, kept by the agent itself.
    void storeLink()
    {
        const auto issued = m_emulator.state().issueTokens();
        m_storage->setStored(StoredDeviceSession {
            DeviceTokens {issued.accessToken, issued.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)},
            false});
        DeviceSessionStore::replaceSessionStorage(m_storage);
    }

    void configureTunnel(TunnelConnectionStatus status = TunnelConnectionStatus::disconnected)
    {
        m_tunnelSession->stored = VPNConfiguration {true, true, {VPNConfiguration::kConnectAlways}, {}, {}, {}};
        m_tunnelSession->setStatus(status);
    }

    AppSession& makeSession(bool runsBootstrap = true)
    {
        AppSessionEnvironment environment;
        environment.clock = &m_clock;
        environment.defaults = m_defaults;
        environment.suite = m_suite;
        environment.extension = m_extension;
        environment.enroller = m_enroller;
        environment.readManagedConfig = [preferences = m_preferences] { return readManagedConfigState(*preferences); };
        environment.adminApproval = m_approval;
        environment.makeTunnel = [this](ProtectionStatus status, QSettings* defaults) {
            TunnelManager::Dependencies dependencies;
            dependencies.session = m_tunnelSession;
            dependencies.submitActivation = [](DaemonServiceRequest request) { request.finished(); };
            dependencies.defaults = defaults;
            dependencies.clock = &m_clock;
            return std::make_unique<TunnelManager>(status, std::move(dependencies));
        };
        environment.makeRealtime = [] { return std::make_unique<DeviceRealtimeClient>(); };
        environment.skipsBootstrap = !runsBootstrap;
        environment.sessionStorage = m_sessionStorage;
        m_session = std::make_unique<AppSession>(std::move(environment));
        return *m_session;
    }

    // Waits for the device code of the running link and approves it at the emulator.
    QString approveShownCode()
    {
        EXPECT_TRUE(test::spinUntil([&] { return m_session->userCode().has_value(); }));
        auto& grants = m_emulator.state().deviceAuthorization.grants;
        for (auto& grant : grants) {
            if (grant.userCode == m_session->userCode())
                grant.approved = true;
        }
        return m_session->userCode().value_or(QString());
    }

    // Moves the virtual clock on one second at a time, letting the woken tasks run.
    void advance(std::chrono::seconds seconds)
    {
        for (int i = 0; i < seconds.count(); ++i) {
            m_clock.advance(std::chrono::seconds(1));
            drainEvents();
        }
    }

    // Moves the virtual clock on a second at a time until `done` holds, for at most `most`. Before each second
    // it waits for the requests on the wire: an answer that comes late arms its next wait late, and the clock
    // must not have run past it.
    bool advanceUntil(const std::function<bool()>& done, std::chrono::seconds most)
    {
        for (std::chrono::seconds moved {0}; moved < most; moved += std::chrono::seconds(1)) {
            if (!test::spinUntil([&] { return done() || nothingOnTheWire(); }))
                return false;
            if (done())
                return true;
            advance(std::chrono::seconds(1));
        }
        return test::spinUntil(done);
    }

    static bool nothingOnTheWire()
    {
        const auto replies = DeviceAPIClient::urlSession().findChildren<QNetworkReply*>();
        return std::ranges::all_of(replies, [](const QNetworkReply* reply) { return reply->isFinished(); });
    }

    void setManagedConfig(const QString& token)
    {
        m_preferences->forced = {
            {QStringLiteral("EnrollmentToken"), token},
            {QStringLiteral("UserName"), QStringLiteral("jo")},
            {QStringLiteral("UserEmail"), QStringLiteral("jo@example.com")},
        };
    }

    QTemporaryDir m_folder;
    VirtualClock m_clock {QDateTime::currentDateTimeUtc()};
    emulator::DeviceServiceEmulator m_emulator;
    emulator::RealtimeGateway m_gateway {m_emulator.state()};
    std::shared_ptr<MemorySessionStorage> m_storage = std::make_shared<MemorySessionStorage>();
    // The keyring behind the store, when a test puts one there in place of `m_storage`.
    std::shared_ptr<BackgroundSessionStorage> m_sessionStorage;
    std::shared_ptr<QSettings> m_defaults
        = std::make_shared<QSettings>(m_folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    std::shared_ptr<MemoryDefaultsSuite> m_suite = std::make_shared<MemoryDefaultsSuite>();
    std::shared_ptr<FakeSessionExtension> m_extension = std::make_shared<FakeSessionExtension>();
    std::shared_ptr<FakeManagedEnroller> m_enroller = std::make_shared<FakeManagedEnroller>(m_extension.get());
    std::shared_ptr<FakeManagedPreferences> m_preferences = std::make_shared<FakeManagedPreferences>();
    std::shared_ptr<FakeAdminApproval> m_approval = std::make_shared<FakeAdminApproval>(true);
    std::shared_ptr<FakeTunnelProviderSession> m_tunnelSession = std::make_shared<FakeTunnelProviderSession>(&m_clock);
    std::unique_ptr<AppSession> m_session;
};

} // namespace vantrel::test
