/*
 * Keeps the set-up card current by pulling rather than pushing. Each connected signal runs the
 * same `readSession`, which ignores what changed, reads all six values afresh and hands them to
 * the base card as one set. The card's buttons go the other way, through callbacks into the
 * session.
 */
#include "agent/views/linking/session_link_success_card.h"

#include "agent/session/app_session.h"
#include "agent/session/system_extension_settings.h"
#include "agent/views/popover/link_conflict_notice.h"

namespace vantrel {

namespace {

// The callbacks hold the session by reference, so they are valid only while it lives. The first
// passes the result of `turnOnProtection` back to the card.
LinkSuccessCard::Actions sessionActions(AppSession& session)
{
    return {
        [&session] { return session.turnOnProtection(); },
        [&session] { session.dismissLinking(); },
        [] { openExtensionSettings(); },
    };
}

} // namespace

SessionLinkSuccessCard::SessionLinkSuccessCard(AppSession& session, TunnelManager& tunnel, QWidget* parent)
    : LinkSuccessCard(sessionActions(session), parent)
    , m_session(session)
    , m_tunnel(tunnel)
{
    auto* notice = new LinkConflictNotice;
    bindLinkConflictNotice(*notice, session);
    setConflictNotice(notice);

    connect(&tunnel, &TunnelManager::statusChanged, this, &SessionLinkSuccessCard::readSession);
    connect(&tunnel, &TunnelManager::extensionStateChanged, this, &SessionLinkSuccessCard::readSession);
    connect(&tunnel, &TunnelManager::lastErrorChanged, this, &SessionLinkSuccessCard::readSession);
    connect(&tunnel, &TunnelManager::vpnPermissionDeniedChanged, this, &SessionLinkSuccessCard::readSession);
    connect(&session, &AppSession::linkConflictChanged, this, &SessionLinkSuccessCard::readSession);
    connect(&session, &AppSession::linkCloseInChanged, this, &SessionLinkSuccessCard::readSession);
    // Signals report only later changes, so the state at construction is read once here.
    readSession();
}

void SessionLinkSuccessCard::readSession()
{
    setInputs({m_tunnel.status(), m_tunnel.extensionState(), m_tunnel.lastError(), m_tunnel.vpnPermissionDenied(),
        m_session.linkConflict(), m_session.linkCloseIn()});
}

} // namespace vantrel
