/*
 * Links a device from managed configuration, without the user entering a code. A periodic watch
 * rereads the configuration while the device is neither linked nor being linked, brings the tunnel
 * up when the configuration is ready, and then runs enrollment. A successful enrollment goes
 * through resolveLinkOwner, which sets the link state the remaining steps depend on.
 */
#include "agent/session/app_session.h"

#include "agent/session/managed_enrollment_coordinator.h"
#include "core/token_refresh.h"

namespace vantrel {

void AppSession::startManagedWatch()
{
    if (m_managedWatchStarted)
        return;
    m_managedWatchStarted = true;
    runManagedWatch(m_managedWatchSlot.restart());
}

// Sleeps before the first check, so a start does not trigger one immediately. Each check is
// awaited, so checks from this loop never overlap and the period counts from the end of the last
// one.
QCoro::Task<> AppSession::runManagedWatch(CancelToken token)
{
    const QPointer<AppSession> self(this);
    Clock* clock = m_clock;
    while (!token.isCancelled()) {
        const bool slept = co_await clock->sleep(kManagedWatchPeriod, token);
        if (!slept || !self)
            co_return;
        co_await self->refreshManagedConfig();
    }
}

// False means nothing was acted on: a link exists or is being made, or refresh reported false. A
// refresh that leaves the device unmanaged still answers true, though nothing is applied.
QCoro::Task<bool> AppSession::refreshManagedConfig()
{
    if (m_isLinked || m_isLinking)
        co_return false;
    if (!m_managedEnrollment->refresh())
        co_return false;
    if (m_managedEnrollment->state().kind() == ManagedAgentConfig::State::Case::unmanaged)
        co_return true;
    co_await applyManagedConfig();
    co_return true;
}

QCoro::Task<> AppSession::applyManagedConfig()
{
    const QPointer<AppSession> self(this);
    if (m_managedEnrollment->state().kind() == ManagedAgentConfig::State::Case::ready
        && !m_managedEnrollment->suppressed()) {
        const bool configured = co_await m_tunnel->resumeProtectionIfConfigured();
        if (!self)
            co_return;
        if (!configured) {
            co_await m_tunnel->enableProtection(false);
            if (!self)
                co_return;
        }
    }
    // Runs even when the tunnel step was skipped; runManagedEnrollment has its own conditions.
    co_await runManagedEnrollment();
}

QCoro::Task<> AppSession::runManagedEnrollment()
{
    if (m_isLinked || m_managedEnrollment->state().kind() == ManagedAgentConfig::State::Case::unmanaged)
        co_return;
    const QPointer<AppSession> self(this);
    const bool enrolled = co_await m_managedEnrollment->run();
    if (!self)
        co_return;

    if (!enrolled) {
        // The link wall opens only when enrollment is neither still provisioning nor suppressed.
        if (!m_managedEnrollment->isProvisioning() && !m_managedEnrollment->suppressed())
            setOpensAtLinkWall(true);
        co_return;
    }
    co_await resolveLinkOwner();
    if (!self || !m_isLinked)
        co_return;
    co_await DeviceAPIClient::ensureFreshToken(m_clock);
    if (!self)
        co_return;
    co_await refreshCatalogRequestsAndRealtime();
}

} // namespace vantrel
