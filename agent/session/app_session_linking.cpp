/*
 * Runs interactive linking from the request for a user code to the closing of the linking view. An
 * approved device is shown as linked straight away, using tokens held in memory; loading,
 * protection and the hand-off to the daemon follow in that order. Two cancel slots keep the work
 * apart: m_linkSlot covers the attempt and m_linkDismissSlot covers the closing countdown. Closing
 * the view does not undo a link.
 */
#include "agent/session/app_session.h"

#include "agent/session/device_authorization.h"
#include "agent/session/standard_defaults.h"
#include "core/device_session_store.h"
#include "platform/logging/logger.h"

#include <exception>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& linkLog()
{
    static const Logger log(u"link"_s);
    return log;
}

// Connecting counts as well, so the linking view can close before the tunnel is fully up.
bool isProtectionUnderWay(ProtectionStatus status)
{
    return status == ProtectionStatus::on || status == ProtectionStatus::connecting;
}

} // namespace

void AppSession::startLinking()
{
    m_linkDismissSlot.cancel();
    const CancelToken token = m_linkSlot.restart();
    setIsLinking(true);
    setLinkError(std::nullopt);
    setLinkCloseIn(std::nullopt);
    setUserCode(std::nullopt);
    // Not awaited: the coroutine runs to its first suspension and then continues from the event
    // loop, reporting through the setters.
    runLink(token);
}

QCoro::Task<> AppSession::runLink(CancelToken token)
{
    const QPointer<AppSession> self(this);
    Clock* clock = m_clock;
    std::exception_ptr failure;
    try {
        const DeviceAuthorizeResponse authorization = co_await DeviceAPIClient::authorizeDevice(token);
        if (!self || token.isCancelled())
            co_return;
        setUserCode(authorization.userCode);
        const DeviceTokenPayload payload = co_await DeviceAPIClient::waitForDeviceToken(
            authorization.deviceCode, authorization.interval, token, clock);
        if (!self || token.isCancelled())
            co_return;
        // The new session replaces whatever was held before, brokered tokens included. It is kept in memory:
        // the daemon takes it at the hand-off below, and only a session the daemon did not take is stored (in
        // the keyring, in the background), so linking needs no keyring and never waits on its prompt.
        DeviceSessionStore::setTokenBroker(nullptr);
        // The lifetime in seconds becomes an absolute time: with expiresIn 3600 at 12:00, the
        // tokens are held as expiring at 13:00.
        DeviceSessionStore::holdTokens(
            DeviceTokens {payload.accessToken, payload.refreshToken, clock->now().addSecs(payload.expiresIn)});
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled attempt ends silently, so its error cannot overwrite the state of a newer
        // attempt.
        if (self && !token.isCancelled()) {
            const QString reason = failureDescription(failure);
            linkLog().error(u"link failed reason=%1"_s.arg(reason));
            setLinkError(reason);
        }
        co_return;
    }
    linkLog().notice(u"link approved"_s);

    // The link is shown and stored for the next launch before the daemon has the session. A failed
    // hand-off therefore does not send the user back to onboarding.
    setIsLinked(true);
    setDestination(EntitlementGate::Destination::main);
    setOpensAtLinkWall(false);
    setLinkError(std::nullopt);
    setStatusMessage(std::nullopt);
    m_defaults->setValue(defaults_keys::kLaunchShowsMain, true);
    m_defaults->setValue(defaults_keys::kLaunchIsLinked, true);

    // From here until the hand-off returns only the object's lifetime is checked, not the token:
    // an approved link is carried through.
    co_await refreshCatalogRequestsAndRealtime();
    if (!self)
        co_return;
    co_await m_tunnel->resumeProtectionIfConfigured();
    if (!self)
        co_return;
    co_await handOffSessionToExtension();
    if (!self || token.isCancelled())
        co_return;
    if (isProtectionUnderWay(m_tunnel->status()))
        startLinkCloseCountdown();
}

void AppSession::startLinkCloseCountdown()
{
    const CancelToken token = m_linkDismissSlot.restart();
    setLinkCloseIn(kLinkCloseSeconds);
    runLinkCloseCountdown(token);
}

// Shows each remaining second and then closes the view. Starting from 3 it would show 3, 2 and 1
// for a second each, and never 0. A cancelled sleep leaves without closing anything.
QCoro::Task<> AppSession::runLinkCloseCountdown(CancelToken token)
{
    const QPointer<AppSession> self(this);
    Clock* clock = m_clock;
    for (int seconds = kLinkCloseSeconds; seconds >= 1; --seconds) {
        setLinkCloseIn(seconds);
        const bool slept = co_await clock->sleep(std::chrono::seconds(1), token);
        if (!slept || !self || token.isCancelled())
            co_return;
    }
    dismissLinking();
}

// Clears only what the linking view shows; m_isLinked, the tokens and a running link attempt are
// left alone.
void AppSession::dismissLinking()
{
    m_linkDismissSlot.cancel();
    setLinkCloseIn(std::nullopt);
    setIsLinking(false);
    setUserCode(std::nullopt);
    setLinkError(std::nullopt);
}

void AppSession::cancelLinking()
{
    if (!m_isLinking)
        return;
    // Before approval, cancelling stops the attempt. Once linked, it only closes the view, so that
    // runLink can still finish the hand-off.
    if (!m_isLinked)
        m_linkSlot.cancel();
    dismissLinking();
}

QCoro::Task<> AppSession::turnOnProtection()
{
    const QPointer<AppSession> self(this);
    co_await m_tunnel->enableProtection(true);
    if (!self)
        co_return;
    // If protection did not start, the view stays open.
    if (isProtectionUnderWay(m_tunnel->status()))
        dismissLinking();
}

} // namespace vantrel
