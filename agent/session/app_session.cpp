/*
 * Restores the agent's state from local storage and runs the start-up, the popover's refresh and
 * the reaction to the tunnel coming on. The constructor fills in cached values first, so the views
 * have something to show before any await. Start-up then runs once as a fixed chain of steps, and
 * opening the popover waits for it before refreshing. The session can be destroyed while a
 * coroutine is suspended, so each flow holds a QPointer and checks it after an await before
 * touching a member again.
 */
#include "agent/session/app_session.h"

#include "agent/session/agent_extension_client.h"
#include "agent/session/background_session_storage.h"
#include "agent/session/device_realtime_client.h"
#include "agent/session/extension_managed_enroller.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/session/process_flags.h"
#include "agent/session/session_extension.h"
#include "agent/session/standard_defaults.h"
#include "core/device_session_store.h"
#include "core/policy_sync.h"
#include "core/shared_suite.h"
#include "core/token_refresh.h"
#include "platform/authorization/polkit_admin_approval.h"

#include <QTimer>

#include <qcorosignal.h>

namespace vantrel {

AppSessionEnvironment AppSessionEnvironment::production()
{
    AppSessionEnvironment environment;
    environment.defaults = openStandardDefaults();
    environment.suite = openSharedSuite();
    environment.extension = std::make_shared<ClientSessionExtension>(AgentExtensionClient::shared());
    environment.enroller = std::make_shared<ExtensionManagedEnroller>(AgentExtensionClient::shared());
    environment.readManagedConfig = [] { return readManagedConfigState(); };
    environment.adminApproval = std::make_shared<PolkitAdminApproval>();
    environment.makeTunnel = [](ProtectionStatus status, QSettings* defaults) {
        return std::make_unique<TunnelManager>(status, TunnelManager::Dependencies::system(defaults));
    };
    environment.makeRealtime = [] { return std::make_unique<DeviceRealtimeClient>(); };
    environment.skipsBootstrap = isTestEnvironment() || isUninstallMode();
    // The session storage is left null here, and with null the start-up does not wait for a
    // keyring. A caller that has one must set it on the result.
    return environment;
}

AppSession::AppSession(AppSessionEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_clock(environment.clock)
    , m_defaults(std::move(environment.defaults))
    , m_suite(std::move(environment.suite))
    , m_extension(std::move(environment.extension))
    , m_adminApproval(std::move(environment.adminApproval))
    , m_sessionStorage(std::move(environment.sessionStorage))
    , m_skipsBootstrap(environment.skipsBootstrap)
    , m_realtime(environment.makeRealtime())
{
    // The recorded flag counts beside the tokens because the keyring may not have answered yet. A
    // linked computer would otherwise open on the onboarding page.
    const bool linkedAtStart = DeviceSessionStore::loadStoredTokens().has_value()
        || m_defaults->value(defaults_keys::kLaunchIsLinked, false).toBool();

    m_vendors = loadPolicySnapshot(m_suite.get()).vendors;
    m_destination = linkedAtStart ? EntitlementGate::Destination::main : EntitlementGate::Destination::onboarding;
    m_isLinked = linkedAtStart;
    // Cached services can be shown at once, so the loading state is only for an empty cache.
    m_catalogLoadState = m_vendors.isEmpty() ? CatalogLoadState::loading : CatalogLoadState::ready;

    m_requests = loadCachedAccessRequests(m_suite.get());
    m_requestsReady = !m_requests.isEmpty();

    m_tunnel = environment.makeTunnel(launchProtectionState(*m_defaults, linkedAtStart), m_defaults.get());

    const QPointer<AppSession> self(this);
    m_managedEnrollment = std::make_unique<ManagedEnrollmentCoordinator>([self] { return self && self->m_isLinked; },
        std::move(environment.readManagedConfig), std::move(environment.enroller), m_clock);
    // The tunnel manager is declared before the coordinator and so is destroyed after it. The
    // guarded pointer makes this callback answer false in between instead of reading a dead
    // object.
    const QPointer<ManagedEnrollmentCoordinator> coordinator(m_managedEnrollment.get());
    m_tunnel->setManagedByMDM([coordinator] {
        return coordinator && coordinator->state().kind() != ManagedAgentConfig::State::Case::unmanaged;
    });

    // Only an unlinked computer with a managed configuration that is not already being provisioned
    // starts at the link wall.
    m_opensAtLinkWall = !linkedAtStart
        && m_managedEnrollment->state().kind() != ManagedAgentConfig::State::Case::unmanaged
        && !m_managedEnrollment->isProvisioning();

    for (const auto signal : {&ManagedEnrollmentCoordinator::phaseChanged, &ManagedEnrollmentCoordinator::stateChanged,
             &ManagedEnrollmentCoordinator::suppressedChanged})
        connect(m_managedEnrollment.get(), signal, this, &AppSession::managedEnrollmentChanged);

    // The load is queued on the event loop, so the realtime client's callback returns before it
    // starts. With the session as context, the queued call is dropped if the session goes first.
    m_realtime->setOnRefresh([self] {
        if (self)
            QTimer::singleShot(0, self, [self] { self->loadRequests(); });
    });

    observeTunnelStatus();
}

// Defined here because the header only forward-declares types held by unique_ptr, and deleting
// them needs their full definitions.
AppSession::~AppSession() = default;

void AppSession::setIsRefreshingCatalog(bool refreshing)
{
    assign(m_isRefreshingCatalog, refreshing, &AppSession::isRefreshingCatalogChanged);
}

void AppSession::setOpensAtLinkWall(bool opens)
{
    assign(m_opensAtLinkWall, opens, &AppSession::opensAtLinkWallChanged);
}

void AppSession::observeTunnelStatus()
{
    connect(m_tunnel.get(), &TunnelManager::statusChanged, this, &AppSession::tunnelStatusChanged);
    // Called once by hand because a tunnel that is already on may send no change. The last status
    // starts empty, so this first call passes the duplicate check.
    tunnelStatusChanged();
}

// Reacts once each time the tunnel comes on: a link page may start closing, and a session still held by
// the agent goes to the daemon, which can now answer.
void AppSession::tunnelStatusChanged()
{
    const ProtectionStatus status = m_tunnel->status();
    if (m_lastTunnelStatus == status)
        return;
    m_lastTunnelStatus = status;
    if (status != ProtectionStatus::on)
        return;
    // The countdown needs an open link page and a finished link. It is not started twice, nor
    // while a conflict still waits for the user's decision.
    if (m_isLinking && m_isLinked && !m_linkCloseIn && !m_linkConflict)
        startLinkCloseCountdown();
    // Queued so that the status signal, or the constructor on the first call, finishes before the
    // hand-off begins.
    QTimer::singleShot(0, this, [this] { handOffThenEnroll(); });
}

QCoro::Task<> AppSession::handOffThenEnroll()
{
    const QPointer<AppSession> self(this);
    co_await handOffSessionToExtension();
    if (!self)
        co_return;
    co_await runManagedEnrollment();
}

QCoro::Task<> AppSession::bootstrap()
{
    if (m_skipsBootstrap)
        co_return;
    if (m_bootstrapState == BootstrapState::done)
        co_return;
    if (m_bootstrapState == BootstrapState::running) {
        // A second caller waits for the running start-up's signal instead of starting another. It
        // touches no member afterwards, so it needs no check of its own.
        co_await qCoro(this, &AppSession::bootstrapFinished);
        co_return;
    }
    m_bootstrapState = BootstrapState::running;
    const QPointer<AppSession> self(this);
    co_await runBootstrap();
    if (!self)
        co_return;
    // Set before the signal, so a waiter that resumes and calls again finds the start-up done and
    // does not wait for a signal that has already passed.
    m_bootstrapState = BootstrapState::done;
    emit bootstrapFinished();
}

// The keyring answers in the background; until it did, the store does not know whether the agent kept a session
// of its own from an earlier run. Reading one that is locked asks the user to unlock it, which may take long:
// the banner says what the start-up waits for.
QCoro::Task<> AppSession::waitForSessionStorage()
{
    if (!m_sessionStorage || m_sessionStorage->isLoaded())
        co_return;
    const QPointer<AppSession> self(this);
    // The banner is borrowed only when it is free, and below it is cleared only if it still holds
    // this text, so another message is never wiped.
    const bool shows = !m_statusMessage;
    if (shows)
        setStatusMessage(kWaitingForKeyringText);
    co_await m_sessionStorage->loaded();
    if (!self)
        co_return;
    if (shows && m_statusMessage == kWaitingForKeyringText)
        setStatusMessage(std::nullopt);
    // What the keyring held replaces what the store had cached before it was known.
    DeviceSessionStore::reloadTokens();
}

QCoro::Task<> AppSession::runBootstrap()
{
    const QPointer<AppSession> self(this);
    // Started ahead of the first await, so the watch does not depend on the user unlocking the
    // keyring.
    startManagedWatch();
    co_await waitForSessionStorage();
    if (!self)
        co_return;
    co_await handleUnlinked();
    if (!self)
        co_return;
    co_await resolveLinkOwner();
    if (!self)
        co_return;
    co_await m_tunnel->refresh();
    if (!self)
        co_return;
    co_await refreshCatalog();
    if (!self)
        co_return;

    // Without a link the start-up ends here, because the remaining steps need a session. Only a
    // managed computer goes on to apply its configuration.
    if (!m_isLinked) {
        if (m_managedEnrollment->state().kind() != ManagedAgentConfig::State::Case::unmanaged)
            co_await applyManagedConfig();
        co_return;
    }
    // The token is renewed before the requests and the realtime connection use it. The unlink
    // check is then repeated, since the stored session may have changed since the first one.
    co_await DeviceAPIClient::ensureFreshToken(m_clock);
    if (!self)
        co_return;
    co_await handleUnlinked();
    if (!self)
        co_return;
    co_await loadRequests();
    if (!self)
        co_return;
    co_await updateRealtime();
    if (!self)
        co_return;
    co_await m_tunnel->resumeProtectionIfConfigured();
    if (!self)
        co_return;
    co_await handOffSessionToExtension();
}

QCoro::Task<> AppSession::popoverOpened()
{
    const QPointer<AppSession> self(this);
    m_isPopoverVisible = true;
    markRequestsBadgeSeen();
    // The first opening may sit here for the whole start-up; later ones pass straight through.
    co_await bootstrap();
    if (!self)
        co_return;

    if (!m_isLinked) {
        // Only a transient failure is forgotten when the popover opens; any other kind stays
        // recorded.
        const auto& failure = m_managedEnrollment->lastFailure();
        if (failure && failure->kind == ManagedEnrollmentCoordinator::Failure::Kind::transient)
            m_managedEnrollment->clearLastFailure();
        // A changed configuration ends this opening here, so enrollment is run from this method
        // only when nothing changed.
        const bool changed = co_await refreshManagedConfig();
        if (!self || changed)
            co_return;
        co_await runManagedEnrollment();
        co_return;
    }

    co_await resolveLinkOwner();
    // The link is read again because it may have been lost during the await, and the steps below
    // are for a linked computer.
    if (!self || !m_isLinked)
        co_return;
    co_await m_tunnel->refresh();
    if (!self)
        co_return;
    co_await handOffSessionToExtension();
    if (!self)
        co_return;
    // A live connection is left alone; only a missing one is set up again before the list is
    // loaded.
    if (!m_realtime->isConnected()) {
        co_await updateRealtime();
        if (!self)
            co_return;
    }
    co_await loadRequests();
}

} // namespace vantrel
