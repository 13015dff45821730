#pragma once

#include "agent/views/linking/link_pro_view.h"

namespace vantrel {

class AppSession;

// The pairing screen kept in step with the session: "Try again" restarts linking, "Cancel" cancels it,
// the link row opens the pairing page in the browser, and the set-up card follows the session's tunnel
// manager. The session must outlive the view.
class SessionLinkProView final : public LinkProView
{
    Q_OBJECT

public:
    explicit SessionLinkProView(AppSession& session, QWidget* parent = nullptr);

private:
    void readSession();

    AppSession& m_session;
};

} // namespace vantrel
