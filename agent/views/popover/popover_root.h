#pragma once

#include "agent/views/popover/content_view.h"

#include <QWidget>

namespace vantrel {

class AppSession;

// What the popover shows of the session.
PopoverInputs popoverInputs(const AppSession& session);

// The popover's root: the content bound to the session. It tells the session each time the popover opens
// and closes, and brings the onboarding window forward on "Continue setup".
class PopoverRoot : public QWidget
{
    Q_OBJECT

public:
    explicit PopoverRoot(AppSession& session, QWidget* parent = nullptr);

    ContentView& content() const { return *m_content; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AppSession& m_session;
    ContentView* m_content;
};

} // namespace vantrel
