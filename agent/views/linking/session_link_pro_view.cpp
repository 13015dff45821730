/*
 * Connects the pairing view to the session: user actions go out through callbacks, and session
 * signals come back as a fresh set of inputs.
 */
#include "agent/views/linking/session_link_pro_view.h"

#include "agent/session/app_session.h"
#include "agent/views/linking/session_link_success_card.h"
#include "core/kit/paths.h"
#include "platform/desktop/desktop_url_opener.h"

namespace vantrel {

namespace {

// The callbacks hold the session by reference, so it must outlive the view. They are matched to
// the fields of Actions by position.
LinkProView::Actions sessionActions(AppSession& session)
{
    return {
        [&session] { session.startLinking(); },
        [&session] { session.cancelLinking(); },
        // Whether a browser took the page is not examined; the user can still type the address shown.
        [](const QUrl& page) { DesktopUrlOpener().open(page); },
    };
}

} // namespace

SessionLinkProView::SessionLinkProView(AppSession& session, QWidget* parent)
    : LinkProView(sessionActions(session), new SessionLinkSuccessCard(session, session.tunnel()), parent)
    , m_session(session)
{
    connect(&session, &AppSession::isLinkedChanged, this, &SessionLinkProView::readSession);
    connect(&session, &AppSession::userCodeChanged, this, &SessionLinkProView::readSession);
    connect(&session, &AppSession::linkErrorChanged, this, &SessionLinkProView::readSession);
    // The signals report only later changes, so the current state is read once here.
    readSession();
}

void SessionLinkProView::readSession()
{
    // Any of the three signals passes on all the values together, so the view gets a full snapshot
    // each time.
    setInputs({m_session.isLinked(), m_session.userCode(), m_session.linkError(), paths::webOrigin()});
}

} // namespace vantrel
