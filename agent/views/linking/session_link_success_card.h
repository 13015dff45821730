#pragma once

#include "agent/views/linking/link_success_card.h"

namespace vantrel {

class AppSession;
class TunnelManager;

// The set-up card kept in step with the session and its tunnel manager: turning on awaits
// `AppSession::turnOnProtection`, "Not now" and "Done" dismiss the link flow, and the settings button
// opens the page on allowing the extension. Both must outlive the card.
class SessionLinkSuccessCard final : public LinkSuccessCard
{
    Q_OBJECT

public:
    SessionLinkSuccessCard(AppSession& session, TunnelManager& tunnel, QWidget* parent = nullptr);

private:
    void readSession();

    AppSession& m_session;
    TunnelManager& m_tunnel;
};

} // namespace vantrel
