/*
 * Connects the session to the popover's content view. The view receives factories for its live
 * child widgets and a snapshot of inputs, which is taken afresh whenever one of the connected
 * session signals fires. Showing and hiding the popover is reported back to the session.
 */
#include "agent/views/popover/popover_root.h"

#include "agent/session/app_session.h"
#include "agent/session/managed_enrollment_coordinator.h"
#include "agent/views/app_scenes.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/managed_enrollment_notice.h"
#include "agent/views/popover/managed_setup_progress.h"
#include "agent/views/popover/protection_card.h"
#include "agent/views/popover/request_access_binding.h"
#include "agent/views/popover/request_access_view.h"
#include "agent/views/popover/requests_section.h"
#include "agent/views/popover/requests_section_binding.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The factories are matched to the fields of `PopoverChildren` by position, so their order
// matters. Each holds the session by reference, so the session must outlive them and the widgets
// they bind to it.
PopoverChildren liveChildren(AppSession& session)
{
    return {
        [&session] {
            auto notice = std::make_unique<LinkConflictNotice>();
            bindLinkConflictNotice(*notice, session);
            return notice;
        },
        [&session] {
            auto card = std::make_unique<ProtectionCard>();
            bindProtectionCard(*card, session);
            return card;
        },
        [&session] { return std::unique_ptr<QWidget>(makeRequestsSection(session)); },
        [&session](std::function<void()> close) {
            std::unique_ptr<RequestAccessView> form(makeRequestAccessView(session));
            // The form is its own context object, so the connection and the stored `close`
            // callback go away with it.
            QObject::connect(form.get(), &RequestAccessView::closeRequested, form.get(), std::move(close));
            return form;
        },
        [&session] {
            // Starts with the current phase, and the binding then sets it once more before
            // following changes.
            auto progress = std::make_unique<ManagedSetupProgress>(session.managedEnrollment().phase());
            bindManagedSetupProgress(*progress, session);
            return progress;
        },
        [&session] {
            auto notice = std::make_unique<ManagedEnrollmentNotice>(session.managedEnrollment().phase());
            bindManagedEnrollmentNotice(*notice, session);
            return notice;
        },
    };
}

} // namespace

PopoverInputs popoverInputs(const AppSession& session)
{
    // Filled by position in the field order of `PopoverInputs`; the first two are both bools, so
    // swapping them would go unnoticed by the compiler.
    return {session.isLinked(), session.managedEnrollment().isProvisioning(), session.linkConflict(),
        session.statusMessage()};
}

PopoverRoot::PopoverRoot(AppSession& session, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_content(new ContentView(liveChildren(session), popoverInputs(session)))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the view to the layout also makes this widget its parent and owner.
    layout->addWidget(m_content);

    const auto refresh = [this] { m_content->setInputs(popoverInputs(m_session)); };
    // Between them these signals stand for the four inputs, `managedEnrollmentChanged` for
    // `isProvisioning`. An input added to `PopoverInputs` needs its signal here too, or the view
    // would show an old value until another one fires.
    for (const auto signal : {&AppSession::isLinkedChanged, &AppSession::managedEnrollmentChanged,
             &AppSession::linkConflictChanged, &AppSession::statusMessageChanged})
        connect(&m_session, signal, this, refresh);
    connect(m_content, &ContentView::continueSetupRequested, this, [this] {
        // Hides the top-level window that holds this widget, not just the widget, before
        // onboarding opens.
        window()->hide();
        AppScenes::shared().openWindow(AppScenes::kOnboardingWindow);
    });
}

void PopoverRoot::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a window is restored, and
    // do not count as opening the popover.
    if (!event->spontaneous())
        m_session.popoverOpened();
}

void PopoverRoot::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The same test as for showing, so minimising by the window system does not mark the popover
    // as hidden.
    if (!event->spontaneous())
        m_session.setIsPopoverVisible(false);
}

} // namespace vantrel
