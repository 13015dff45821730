/*
 * Decides whether the agent or the daemon holds the device's session, and moves the session
 * between them. The link owner chosen at resolution determines whether a token broker is installed
 * and what the next launch shows. Both the first hand-off and an account replacement go through
 * the same file lock and come back as an Outcome, which drives the conflict state. A revoked link
 * is torn down here too. Methods that use members after a co_await first test a QPointer, because
 * the session object can be destroyed while they are suspended.
 */
#include "agent/session/app_session.h"

#include "agent/session/device_realtime_client.h"
#include "agent/session/link_owner.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/session/platform_texts.h"
#include "agent/session/session_extension.h"
#include "agent/session/standard_defaults.h"
#include "core/device_session_store.h"
#include "core/lock_folder.h"
#include "platform/authorization/admin_approval.h"
#include "platform/file_lock/file_lock.h"
#include "platform/logging/logger.h"

#include <QTimer>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const QString kRefreshLockName = QStringLiteral("token-refresh.lock");

const Logger& handoffLog()
{
    static const Logger log(u"link"_s);
    return log;
}

// The daemon did not take the agent's session: a stored copy lets a later run hand it over. It goes to the
// keyring in the background; without one it lasts as long as this process.
void keepOwnSession()
{
    const auto own = DeviceSessionStore::ownTokens();
    // An equal stored copy is not written again, so repeated failed hand-offs with the same tokens
    // cause one save.
    if (own && own != DeviceSessionStore::loadStoredTokens())
        DeviceSessionStore::saveTokens(*own);
}

// The outcome travels through a shared pointer because the body run under the lock returns no
// value. Parameters are taken by value, so the coroutine frame keeps the extension and the result
// alive while it is suspended.
QCoro::Task<> performHandoff(std::shared_ptr<SessionExtension> extension, AppSession::HandoffKind kind,
    std::shared_ptr<LinkHandoff::Outcome> outcome)
{
    LinkHandoff::HandoffCall call = [extension, kind](AgentSessionHandoff handoff) {
        return AppSession::sendHandoff(extension, kind, std::move(handoff));
    };
    std::shared_ptr<DeviceTokenBroker> broker = extension->makeTokenBroker();
    *outcome = co_await LinkHandoff::perform(std::move(call), std::move(broker));
}

} // namespace

// Tokens held by the agent itself make a status call unnecessary, so the status stays empty in
// that case and linkOwnerFor decides from the other two inputs.
QCoro::Task<> AppSession::resolveLinkOwner()
{
    const QPointer<AppSession> self(this);
    const bool holdsOwnTokens = DeviceSessionStore::ownTokens().has_value();
    std::optional<AgentExtensionStatus> status;
    if (!holdsOwnTokens) {
        status = co_await m_extension->fetchStatus();
        if (!self)
            co_return;
    }
    switch (linkOwnerFor(holdsOwnTokens, status, m_isLinked)) {
    case LinkOwner::app:
        DeviceSessionStore::setTokenBroker(nullptr);
        writeLaunchDefaults(true);
        break;
    case LinkOwner::systemExtension:
    case LinkOwner::assumedSystemExtension:
        // An assumed owner is handled like a confirmed one: tokens come through the daemon's
        // broker and the app stays on its main screen.
        installExtensionBroker();
        writeLaunchDefaults(true);
        break;
    case LinkOwner::unlinked:
        DeviceSessionStore::setTokenBroker(nullptr);
        writeLaunchDefaults(false);
        break;
    case LinkOwner::revoked:
        DeviceSessionStore::setTokenBroker(nullptr);
        // handleUnlinked returns early unless takeRevoked answers true, so the mark must be set
        // before that call.
        DeviceSessionStore::markRevoked();
        co_await handleUnlinked();
        break;
    }
}

void AppSession::writeLaunchDefaults(bool linked)
{
    setIsLinked(linked);
    setDestination(linked ? EntitlementGate::Destination::main : EntitlementGate::Destination::onboarding);
    // The stored value is read back from m_destination, so setDestination has to run first.
    m_defaults->setValue(defaults_keys::kLaunchShowsMain, m_destination == EntitlementGate::Destination::main);
    m_defaults->setValue(defaults_keys::kLaunchIsLinked, linked);
}

void AppSession::installExtensionBroker()
{
    DeviceSessionStore::setTokenBroker(m_extension->makeTokenBroker());
}

// A call made while another hand-off is running returns at once and does not wait for that one's
// outcome. The flag is cleared only after the outcome is applied, so two outcomes from this method
// cannot interleave.
QCoro::Task<> AppSession::handOffSessionToExtension()
{
    if (m_handoffInFlight)
        co_return;
    m_handoffInFlight = true;
    const QPointer<AppSession> self(this);
    const LinkHandoff::Outcome outcome = co_await performHandoffUnderLock(HandoffKind::adopt);
    if (!self)
        co_return;
    applyHandoffOutcome(outcome);
    m_handoffInFlight = false;
}

// The lock also guards the agent's own token refreshes, so a refresh cannot rotate the tokens while they are
// on their way to the daemon. The daemon serialises the hand-off with its own refreshes in its own queue.
// Waiting for the lock suspends; it never blocks the event loop.
QCoro::Task<LinkHandoff::Outcome> AppSession::performHandoffUnderLock(HandoffKind kind)
{
    if (!DeviceSessionStore::ownTokens())
        co_return LinkHandoff::Outcome::nothingToHandOff;
    // Starts as deferred, so if the body never runs, the caller sees a hand-off that did not
    // happen and keeps the agent's session.
    auto outcome = std::make_shared<LinkHandoff::Outcome>(LinkHandoff::Outcome::deferred);
    // This lambda is a plain function that starts a coroutine, not a coroutine itself.
    // performHandoff copies the captures into its own frame, so it does not depend on the lambda's
    // lifetime.
    LockedBody body = [extension = m_extension, kind, outcome] { return performHandoff(extension, kind, outcome); };
    QString folder = lockFolder();
    co_await withFileLock(std::move(folder), kRefreshLockName, std::move(body));
    co_return *outcome;
}

QCoro::Task<std::optional<SessionHandoffResult>> AppSession::sendHandoff(
    std::shared_ptr<SessionExtension> extension, HandoffKind kind, AgentSessionHandoff handoff)
{
    // The call is made outside the co_await: GCC 12 destroys a by-value argument built inside one twice.
    QCoro::Task<std::optional<QString>> call = kind == HandoffKind::adopt
        ? extension->adoptSessionCall(std::move(handoff), kHandoffTimeout)
        : extension->replaceSessionCall(std::move(handoff), kHandoffTimeout);
    const std::optional<QString> answer = co_await std::move(call);
    // No answer and an answer that yields no result both reach the caller as nullopt.
    co_return answer ? parseSessionHandoffResult(*answer) : std::nullopt;
}

// Only the two failed outcomes store the agent's own session. Only a refusal raises the conflict;
// a deferred hand-off leaves the conflict state as it was.
void AppSession::applyHandoffOutcome(LinkHandoff::Outcome outcome)
{
    switch (outcome) {
    case LinkHandoff::Outcome::deferred:
        handoffLog().error(u"handoff deferred reason=the daemon gave no usable answer"_s);
        keepOwnSession();
        break;
    case LinkHandoff::Outcome::refusedAlreadyLinked:
        handoffLog().error(u"handoff refused reason=the daemon holds another account"_s);
        keepOwnSession();
        setLinkConflict(true);
        m_linkDismissSlot.cancel();
        setLinkCloseIn(std::nullopt);
        break;
    case LinkHandoff::Outcome::handedOff:
        handoffLog().notice(u"handoff saved"_s);
        [[fallthrough]];
    case LinkHandoff::Outcome::nothingToHandOff:
        setLinkConflict(false);
        setLinkConflictError(std::nullopt);
        break;
    }
}

// Settles the conflict in favour of the daemon's account: the agent's own session is dropped and
// tokens come from the daemon's broker from then on.
void AppSession::dismissLinkConflict()
{
    DeviceSessionStore::resetSession();
    installExtensionBroker();
    setLinkConflict(false);
    setLinkConflictError(std::nullopt);
    // The reload starts from the event loop, after the caller has returned. With this as the
    // context object, the timer does not fire once the session is gone.
    QTimer::singleShot(0, this, [this] { refreshCatalogRequestsAndRealtime(); });
}

// Realtime comes last because loadRequests can discover that the device was revoked and unlink it;
// updateRealtime then sees the cleared link and disconnects instead of connecting.
QCoro::Task<> AppSession::refreshCatalogRequestsAndRealtime()
{
    const QPointer<AppSession> self(this);
    co_await refreshCatalog();
    if (!self)
        co_return;
    co_await loadRequests();
    if (!self)
        co_return;
    co_await updateRealtime();
}

// Settles the conflict in favour of the agent's account. Without own tokens there is nothing to
// send, so no approval is asked for and the conflict is simply cleared.
QCoro::Task<> AppSession::replaceLinkedAccount()
{
    const QPointer<AppSession> self(this);
    setResolvingLinkConflict(true);
    LinkHandoff::Outcome outcome = LinkHandoff::Outcome::nothingToHandOff;
    if (DeviceSessionStore::ownTokens()) {
        // The daemon checks the same action for this process before it replaces its session.
        const bool approved = co_await m_adminApproval->requestApproval(kReplaceAccountAction);
        if (!self)
            co_return;
        // A denied approval keeps this value and so shows the same administrator text as a refusal
        // by the daemon.
        outcome = LinkHandoff::Outcome::refusedAlreadyLinked;
        if (approved) {
            outcome = co_await performHandoffUnderLock(HandoffKind::replace);
            if (!self)
                co_return;
        }
    }

    // The two failures only set an error text and leave the conflict standing, so the user can try
    // again. The other outcomes go through applyHandoffOutcome, which clears it.
    switch (outcome) {
    case LinkHandoff::Outcome::deferred:
        setLinkConflictError(platformText(PlatformText::serviceUnreachable));
        break;
    case LinkHandoff::Outcome::refusedAlreadyLinked:
        setLinkConflictError(kAdministratorRequiredText);
        break;
    case LinkHandoff::Outcome::handedOff:
        applyHandoffOutcome(outcome);
        co_await refreshCatalogRequestsAndRealtime();
        if (!self)
            co_return;
        break;
    case LinkHandoff::Outcome::nothingToHandOff:
        applyHandoffOutcome(outcome);
        break;
    }
    setResolvingLinkConflict(false);
}

// Returns the agent to the unlinked state. Several paths can report the same revocation, and
// takeRevoked gates the teardown. The body has no co_await, so no other work on this thread sees
// it half done.
QCoro::Task<> AppSession::handleUnlinked()
{
    if (!DeviceSessionStore::takeRevoked())
        co_return;
    // applyManagedConfig tests this suppression before it brings protection up for a managed
    // device.
    m_managedEnrollment->suppress();
    DeviceSessionStore::setTokenBroker(nullptr);
    DeviceSessionStore::resetSession();
    // Without a stored time, the next recount for a new link starts from that moment instead of
    // the old link's.
    m_defaults->remove(defaults_keys::kBadgeSeenAt);
    setUnseenResolutionCount(0);
    m_realtime->disconnect();
    m_linkDismissSlot.cancel();
    setLinkCloseIn(std::nullopt);
    setIsLinked(false);
    setIsLinking(false);
    setUserCode(std::nullopt);
    setRequests({});
    // An empty list counts as loaded here, since no request will follow to finish it.
    setRequestsReady(true);
    setRequestsCursor(std::nullopt);
    setStatusMessage(platformText(PlatformText::unlinked));
    setDestination(EntitlementGate::Destination::onboarding);
    setOpensAtLinkWall(true);
    m_defaults->setValue(defaults_keys::kLaunchShowsMain, false);
    m_defaults->setValue(defaults_keys::kLaunchIsLinked, false);
}

} // namespace vantrel
